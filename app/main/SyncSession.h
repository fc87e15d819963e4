// One sync, from the moment Sync is pressed to its result: reads the music library, lets
// LibraryGuard decide whether the sync may go, collects the chosen tracks with their art and
// runs the engine (SyncInvoker), all on a thread of its own. The window and quillory-sync each
// drive one session per sync.
//
// A session lives on the thread that creates it (the owner's): its methods are called there,
// except cancel, and its signals are emitted there, in order. Every start ends in exactly one of
// libraryRead followed by: heldBack with a refusal; heldBack with a question that the caller
// answers with cancel; or finished.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "convert/ConversionRule.h"
#include "main/LibraryGuard.h"
#include "main/SyncResult.h"
#include "media/ServerConnectInfo.h"
#include "media/SyncStatusCallback.h"

class MusicLibrary;

class SyncSession : public QObject {
    Q_OBJECT
  public:
    // What to sync, where.
    struct Request {
        // The device: its description from the handshake, or only its address (setAddress).
        ServerConnectInfo device;
        QStringList playlists;         // the names to keep on the device, in order
        bool everyPlaylist = false;    // instead of playlists: every playlist of the library
        QStringList confirmedMissing;  // names the library lacks that the user agreed to lose
        QString library;      // the library file or folder; empty: the one LibraryLocator finds
        QString musicFolder;  // where its tracks are now; empty: the one chosen in the program
    };

    explicit SyncSession(QObject* parent = nullptr);
    // Cancels a sync still running and waits for its thread to end.
    ~SyncSession() override;

    // The choices of the sync; call before start. Unless set, the user's settings decide
    // pipelining and resend art (SyncSettings); see SyncInvoker for what each means.
    void setPipelining(bool on) { pipelining = on; }
    void setResendArt(bool on) { resendArt = on; }
    void setDryRun(bool on) { dryRun = on; }
    void setForgetDevice(bool on) { forgetDevice = on; }
    // Unless set, the device's own rule (ConversionSettings) decides which tracks go converted.
    void setConversion(const ConversionRule& rule) { conversion = rule; }
    // Unless set, the device's own choice (ConversionSettings) decides the longest side of the
    // album art sent, in pixels (0: art as it is).
    void setArtSize(int pixels) { artSize = pixels; }
    // A conversion or art size set here becomes the device's own choice once a sync (not a dry
    // run) has identified the device (setDescribeDevice).
    void setKeepChoices(bool on) { keepChoices = on; }
    // Before anything is sent, connect to the device once more for its description and report
    // it (deviceDescribed), for a caller that was given only its address or that shows whether
    // the device still answers and how much room it has. A failure to connect ends the sync
    // there.
    void setDescribeDevice(bool on) { describeDevice = on; }

    // Starts the sync and returns at once. Once per session.
    void start(Request request);
    // Answers heldBack's question: the sync goes on, the missing playlists' tracks removed.
    void proceed();
    // Any thread, and from a signal handler: stops the sync. Never lost: a cancel while the
    // library is read ends the sync as cancelled before anything is sent; while the engine runs,
    // at the next chunk of the file being sent; in answer to heldBack's question, without
    // finished.
    void cancel();

  signals:
    // The library as read for this sync, unreadable parts included.
    void libraryRead(const LibraryGuard::Reading& reading);
    // The sync is held back before anything was sent: refused (the session has ended), or asking
    // (LibraryGuard::Verdict::Confirm) whether it may remove the playlists the library lacks;
    // answer with proceed or cancel.
    void heldBack(const LibraryGuard::Decision& decision, const LibraryGuard::Reading& reading);
    // The device as it described itself (setDescribeDevice).
    void deviceDescribed(const ServerConnectInfo& device);
    void progress(int percent, const QString& message);
    // Where the sending of files stands: tracks and bytes of those to send, the album.
    void filesProgress(const SyncStatusCallback::Files& files);
    void finished(const SyncResult& result);

  private:
    enum class State { Idle, Reading, Held, Sending, Ended };

    bool cancelled();
    // The session's thread: reads the library.
    void read();
    // The owner's thread: what follows the reading.
    void decide(const LibraryGuard::Reading& reading);
    // The session's thread: the description, the tracks, the engine.
    void send();
    void runThread(void (SyncSession::*step)());
    void finish(const SyncResult& result);

    Request request;
    std::optional<bool> pipelining;
    std::optional<bool> resendArt;
    bool dryRun = false;
    bool forgetDevice = false;
    std::optional<ConversionRule> conversion;
    std::optional<int> artSize;
    bool keepChoices = false;
    bool describeDevice = false;
    // Read by the engine's transfer through a plain int (std::atomic_ref).
    int cancelFlag = 0;
    std::atomic<State> state{State::Idle};
    // Opened on the session's thread while reading, used there while sending.
    std::unique_ptr<MusicLibrary> library;
    std::jthread worker;
};
