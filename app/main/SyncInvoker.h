// Runs the engine for one sync: turns the library's track records into engine records and runs
// Synchronizer::sync (or its preview) over a WifiTransfer to the device, on the calling thread.
// Engine errors come back in the result, never thrown.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "convert/ConversionRule.h"
#include "library/LibraryTrack.h"
#include "main/SyncResult.h"
#include "media/ServerConnectInfo.h"
#include "media/SyncStatusCallback.h"

class SyncInvoker {
  public:
    // One progress report: how far the sync is, in percent, and what it is doing.
    using Progress = std::function<void(int percent, const QString& message)>;
    // Where the sending of files stands (tracks and bytes of those to send, the album).
    using FilesProgress = std::function<void(const SyncStatusCallback::Files& files)>;

    // cancelFlag, owned by the caller, must outlive the invoker; 1 or more stops the sync before
    // it starts, or the engine at the next chunk of the file being sent. Another thread may set
    // it (atomically) while sync runs.
    explicit SyncInvoker(int& cancelFlag);

    // The choices of the next sync; call before sync. Pipelining: commands sent ahead of their
    // replies (off for a device app that cannot take them). Resend art: every album's art in
    // every sync rather than only when it changed. A dry run finds what the sync would do
    // (SyncResult::wouldSend and wouldDelete) and changes nothing on the device or in the
    // cache. Forget device: the sync forgets what the cache lists on the device and sends every
    // chosen track and album art again, for a device below protocol 2.0 (which cannot be asked
    // which files it holds) whose music was removed behind the program's back.
    void setPipelining(bool on) { pipelining = on; }
    void setResendArt(bool on) { resendArt = on; }
    void setDryRun(bool on) { dryRun = on; }
    void setForgetDevice(bool on) { forgetDevice = on; }
    // Which tracks go to the device converted, and into what; Off (the default) sends every
    // file as it is. Converted files are kept in the shared cache of converted files, within
    // cacheBytes.
    void setConversion(const ConversionRule& rule, qint64 cacheBytes) {
        conversion = rule;
        convertedCacheBytes = cacheBytes;
    }
    // Gets the sending's figures on the calling thread of sync, before each file is offered
    // and after its bytes went.
    void setFilesProgress(FilesProgress report) { filesProgress = std::move(report); }

    // Syncs playlists to device (at least its address) and blocks until the sync has ended;
    // progress, when set, gets every report on the calling thread before sync returns. The
    // records are released once turned into engine records (hand them over with std::move so
    // that a large library is not held twice while the sync runs). entries, when not empty,
    // holds for each of playlists the source paths of its tracks in playlist order, repeats
    // kept (see MusicProvider::getMusicMediaFiles); without it each playlist lists its tracks
    // once. A port outside 1 to 65535 fails to connect without an attempt.
    SyncResult sync(const ServerConnectInfo& device, const QStringList& playlists,
                    QList<LibraryTrack> tracks, const QList<QStringList>& entries,
                    const Progress& progress);

  private:
    int& cancelFlag;
    bool pipelining = true;
    bool resendArt = false;
    bool dryRun = false;
    bool forgetDevice = false;
    ConversionRule conversion;
    qint64 convertedCacheBytes = 0;
    FilesProgress filesProgress;
};
