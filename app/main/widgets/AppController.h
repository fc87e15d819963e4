// The main window: the library's playlists (with a filter; those in the sync list marked) and
// the sync list (buttons and drag and drop), the connected device, Sync with its progress sheet
// and result sheets, rating, help and feedback; and the start-up sequence. Main thread; each sync
// is a SyncSession of its own.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "library/PlaylistSizes.h"
#include "main/LibraryGuard.h"
#include "main/StartupSequence.h"
#include "main/SyncListEditor.h"
#include "main/SyncOutcome.h"
#include "main/SyncProgressText.h"
#include "main/SyncResult.h"
#include "media/ServerConnectInfo.h"

class CapacityBar;
class ConnectionWindowController;
class ConversionDialog;
class DeviceCheck;
class FeedbackReporter;
class PlaylistListModel;
class ProgWinController;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QPushButton;
class QSortFilterProxyModel;
class QTimer;
class RatingControl;
class SyncSession;
class UpdateBar;
class UpdateNews;
class UpdateWindowController;

class AppController : public QObject {
    Q_OBJECT
  public:
    // Reads the library's playlist names and the saved sync list (SavedSyncList), builds the
    // window and makes the environment (working folder and cache database).
    AppController();
    ~AppController() override;

    QMainWindow* window() const { return mainWindow.get(); }

    // Title, the update check in the background (unless turned off; a newer version shows in
    // the update bar), then the start-up dialogs one at a time: the crash report offer (from
    // reporter, when the sequence has one), the question for a library when none could be read,
    // then the connection dialog. Each is centred on the main window and given the keyboard
    // focus. Nothing opens in the browser.
    void startUp(StartupSequence sequence = StartupSequence(),
                 FeedbackReporter* reporter = nullptr);
    // The update bar's button: the update sheet, which checks again and offers the download.
    void showUpdate();
    void updateWindowEnded(int returnCode);
    void showConnWindow();
    void connectionWindowEnded(int returnCode);
    // Device > Disconnect (and its button): forgets the connected device for this session. The
    // window names none, Sync waits for a connection, and no check asks the device any more.
    void disconnectDevice();
    // Asks the connected device whether it still answers: a handshake on a worker thread, never
    // while a sync runs (the device app serves one client at a time). Runs when the window is
    // activated; a sync asks again before it sends anything. While the device does not answer,
    // the window says so and Sync waits until it does or the user connects again.
    void checkDevice();
    // Whether the connected device answered its last check (true when none was made yet).
    bool deviceAnswers() const { return answering; }
    // The connected device as last described (by the connection, a check or a sync), if any.
    const std::optional<ServerConnectInfo>& connectedDevice() const { return connected; }

    // Sync list edits, each saved at once (SavedSyncList), so that the list outlives the run
    // whether or not a sync follows.
    void add();
    void addAll();
    void remove();
    void removeAll();
    void addIndexesToSyncList(const QList<int>& rows);
    void removeIndexesFromSyncList(const QList<int>& rows);

    // Shows the progress sheet and starts a sync session to the connected device, which reads
    // the library first and syncs only if LibraryGuard lets it.
    // Shows the progress sheet, saves the sync list and starts a sync session to the connected
    // device, which reads the library first and syncs only if LibraryGuard lets it. An estimate
    // still running is cancelled first (the device serves one client at a time); when the
    // estimate says the sync sends more than the device has free, a sheet asks first.
    void sync();
    // What the next sync would do to the connected device: a dry run of the sync list, off the
    // window's thread; runs after connecting, after a sync and after the sync list changed.
    void estimateNextSync();
    // The session held the sync back (library unreadable, or playlists missing that need the
    // user's word); shows why, with the library as read then, and passes the answer on.
    void syncHeld(const LibraryGuard::Decision& decision, const LibraryGuard::Reading& reading);
    void syncFinished(const SyncResult& result);
    void sheetDidEndSyncEnd(const SyncOutcome::Sheet& ended, int returnCode);
    void showRating(bool shown);
    void ratingClick(int value);
    void ratingSheetDidEnd(int returnCode);
    void openHelp();
    // Help > About: version, licence and home page.
    void about();
    void feedback();
    // Lets the user pick a library file (Library.xml, a player's database) or folder (playlist
    // files, Rhythmbox's); kept in the settings.
    void chooseLibrary(bool folder);
    // Lets the user pick where the tracks of a library exported on another computer are now.
    void chooseMusicFolder();
    // Device > Send Everything Again: asks in a window-modal sheet, then has the next sync
    // forget what the cache lists on the device and send every track again.
    void askResendAll();
    // Device > Music for This Device: the connected device's conversion and album art size in
    // a window-modal sheet (conversionDialog()), kept when accepted; the next sync's figures
    // are asked anew.
    void chooseConversion();
    // Whether the next sync sends everything again.
    bool resendAllPending() const { return resendAll; }

    // For tests and the look-and-feel script.
    const SyncListEditor& lists() const { return editor; }
    PlaylistListModel* sourceModel() const { return sourceList; }
    PlaylistListModel* syncModel() const { return syncList; }
    // The library list as its view shows it: sourceModel through the filter field's text.
    QSortFilterProxyModel* sourceShown() const { return sourceFilter; }
    QLineEdit* filterInput() const { return filterField; }
    QListView* sourceView() const { return sourceTv; }
    QListView* syncView() const { return syncTv; }
    QPushButton* syncButton() const { return btnSync; }
    QPushButton* disconnectButton() const { return btnDisconnect; }
    CapacityBar* capacityBar() const { return capacity; }
    // What the window says the next sync sends.
    QString nextSyncText() const;
    // Whether the playlists' sizes have been read.
    bool sizesKnown() const { return sizes.has_value(); }
    // Whether an estimate of the next sync is running.
    bool estimating() const { return estimateRunning; }
    RatingControl* ratingControl() const { return rating; }
    ConnectionWindowController* connection() const { return connWinController; }
    UpdateWindowController* update() const { return updateWinController; }
    UpdateBar* updateBar() const { return updateStrip; }
    // The library as last read.
    const LibraryGuard::Reading& libraryReading() const { return library; }
    ProgWinController* progress() const { return progController; }
    QString deviceName() const;
    QString syncLocation() const;
    QString infoLine() const;
    QString lastSyncLine() const;
    // What the window says about the library ("" when it was read).
    QString libraryNoticeText() const;
    // Which library the window says is in use.
    QString libraryInUseText() const;
    // The result or rating sheet now open, or null.
    QMessageBox* openSheet() const { return sheet; }
    QMessageBox* aboutSheet() const { return aboutBox; }
    // The conversion sheet of Device > Music for This Device, while it is open.
    ConversionDialog* conversionDialog() const;

  signals:
    void syncEnded(const SyncResult& result);
    // A sync was held back before anything was sent; its sheet is open.
    void syncHeldBack(LibraryGuard::Verdict verdict);
    // The Send Everything Again sheet was answered.
    void resendAllChosen(bool chosen);
    // A check of the connected device ended; the window shows its answer.
    void deviceChecked(bool answers);
    // The playlists' sizes were read, or an estimate of the next sync ended; the window shows
    // the figures.
    void sizesRead();
    void nextSyncEstimated();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void saveGeometry();
    void buildWindow();
    void reloadLists();
    // After any edit of the sync list (buttons, keys, drops): saves it, redraws the lists and
    // asks again, in a moment, what the next sync sends.
    void syncListEdited();
    // Takes the start-up sequence's current step.
    void runStartupStep();
    // Centres a dialog just opened on the main window and gives it the keyboard focus.
    void present(QWidget* dialog);
    // Reads the library LibraryLocator finds: where, whether it opened, its playlist names.
    static LibraryGuard::Reading readLibrary();
    // Takes a reading of the library into the lists and the notice.
    void showLibrary(const LibraryGuard::Reading& reading);
    // Sync is not offered while a sync runs.
    void setSyncRunning(bool running);
    // The window's title while a sync runs: "Syncing 45% — " before the usual one.
    void showPercent(int percent);
    // Asks first when the estimate says the sync does not fit, then starts it. The progress
    // sheet is up.
    void syncIfRoom();
    // The sync, once nothing stands in its way.
    void startSync();
    // Reads the playlists' sizes on a worker thread.
    void readSizes();
    void estimateEnded(const std::optional<SyncResult>& result);
    // The next sync's figures and the capacity bar.
    void showNextSync();
    // The connected device (or none) in the labels and the info line; Sync and Disconnect
    // enabled as they apply.
    void showDevice();
    // Opens the progress sheet with its first line.
    void showProgress(const QString& detail);
    // Opens a window-modal alert with the sheet's texts as plain text; ended gets 1 for the
    // default button, 0 for the alternate one, 2 for the third and the sheet's dismissCode for
    // Escape or the close box.
    QMessageBox* beginAlert(QWidget* on, const SyncOutcome::Sheet& sheet,
                            const std::function<void(int)>& ended);

    std::unique_ptr<QMainWindow> mainWindow;
    LibraryGuard::Reading library;
    SyncListEditor editor;
    PlaylistListModel* sourceList = nullptr;
    PlaylistListModel* syncList = nullptr;
    QSortFilterProxyModel* sourceFilter = nullptr;
    QLineEdit* filterField = nullptr;
    QListView* sourceTv = nullptr;
    QListView* syncTv = nullptr;
    QPushButton* btnSync = nullptr;
    QPushButton* btnDisconnect = nullptr;
    QAction* disconnectAction = nullptr;
    QAction* conversionAction = nullptr;  // Device > Music for This Device, when connected
    QPointer<ConversionDialog> conversionSheet;
    QAction* syncAction = nullptr;  // Device > Sync, enabled as the Sync button is
    RatingControl* rating = nullptr;
    QLabel* ratingLabel = nullptr;
    QLabel* tfDeviceName = nullptr;
    QLabel* tfSyncLocation = nullptr;
    QLabel* tfVersionInfo = nullptr;
    QLabel* lastSync = nullptr;  // what the last sync to the connected device did, and when
    QLabel* libraryNotice = nullptr;
    QLabel* libraryInUse = nullptr;
    QLabel* nextSyncLine = nullptr;
    CapacityBar* capacity = nullptr;
    QTimer* estimateTimer = nullptr;
    ConnectionWindowController* connWinController = nullptr;
    UpdateWindowController* updateWinController = nullptr;
    UpdateBar* updateStrip = nullptr;
    UpdateNews* updateNews = nullptr;
    ProgWinController* progController = nullptr;
    QMessageBox* sheet = nullptr;
    QPointer<QMessageBox> aboutBox;
    StartupSequence startup;
    bool startingUp = false;
    // The device Sync sends to; absent when none is connected or after Disconnect.
    std::optional<ServerConnectInfo> connected;
    // Whether it answered its last check, or the last sync reached it.
    bool answering = true;
    bool syncRunning = false;
    DeviceCheck* liveCheck = nullptr;
    // Asked for with Device > Send Everything Again; taken by the next sync.
    bool resendAll = false;
    FeedbackReporter* crashReporter = nullptr;

    // The library's playlist sizes, once read.
    std::optional<PlaylistSizes> sizes;
    // The last estimate of the sync list as it is now, from a dry run; absent while unknown.
    std::optional<SyncResult> estimated;
    bool estimateRunning = false;
    // The sync list changed while an estimate ran: estimate again once it ends.
    bool estimateAgain = false;
    // Sync was pressed while an estimate ran: sync once it ends.
    bool pendingSync = false;

    // The last sync, kept until the next one starts: its signals may still be on their way.
    std::unique_ptr<SyncSession> session;
    // The words of the progress sheet once files are being sent, timed from the sync's start.
    std::optional<SyncProgressText> sending;
    QElapsedTimer syncClock;
    QString idleTitle;  // the window's title outside a sync
    // The last estimate, kept likewise.
    std::unique_ptr<SyncSession> estimate;
    // Reads the sizes; joined before the window goes.
    std::thread sizesWorker;
};
