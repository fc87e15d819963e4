#include "main/widgets/AppController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "connection/DeviceCheck.h"
#include "connection/PeerText.h"
#include "connection/widgets/ConnectionWindowController.h"
#include "environment/Environment.h"
#include "environment/ProgramIdentity.h"
#include "library/LibraryLocator.h"
#include "library/MusicProvider.h"
#include "main/AppCommandLine.h"
#include "main/ConversionSettings.h"
#include "main/LastSync.h"
#include "main/SavedSyncList.h"
#include "main/DeviceSpace.h"
#include "main/SyncOutcome.h"
#include "main/SyncSession.h"
#include "main/widgets/CapacityBar.h"
#include "main/widgets/ConversionDialog.h"
#include "main/widgets/FeedbackReporter.h"
#include "main/widgets/PlaylistListModel.h"
#include "main/widgets/PlaylistSizeDelegate.h"
#include "main/widgets/ProgWinController.h"
#include "main/widgets/RatingControl.h"
#include "main/widgets/SyncNotifier.h"
#include "update/UpdateNews.h"
#include "update/UpdateSettings.h"
#include "update/widgets/UpdateBar.h"
#include "update/widgets/UpdateWindowController.h"

namespace {
const char* const kGeometryKey = "window/geometry";
// Set once the user rated the device app: the rating row is not shown again.
const char* const kRatedKey = "rateddeviceapp";
}  // namespace

AppController::AppController()
    : mainWindow(std::make_unique<QMainWindow>()),
      library(readLibrary()),
      editor(library.names, SavedSyncList::load()) {
    buildWindow();
    Environment::sharedEnv();
    showRating(false);
    showLibrary(library);
}

LibraryGuard::Reading AppController::readLibrary() {
    QString path, error;
    const std::unique_ptr<MusicLibrary> opened = MusicProvider::openLocated(&path, &error);
    return LibraryGuard::readingOf(path, opened.get(), error);
}

void AppController::showLibrary(const LibraryGuard::Reading& reading) {
    library = reading;
    editor.setPlaylistNames(reading.names);
    const QString notice = LibraryGuard::notice(reading);
    libraryNotice->setText(notice);
    libraryNotice->setVisible(!notice.isEmpty());
    libraryInUse->setText(LibraryGuard::inUse(reading));
    // A tooltip that looks like markup is read as markup: the path goes in escaped.
    libraryInUse->setToolTip(Qt::convertFromPlainText(libraryInUse->text()));
    reloadLists();
    readSizes();
}

void AppController::readSizes() {
    if (sizesWorker.joinable()) sizesWorker.join();
    sizesWorker = std::thread([this] {
        const std::unique_ptr<MusicLibrary> opened = MusicProvider::openLocated();
        std::optional<PlaylistSizes> read;
        if (opened) read = PlaylistSizes::read(*opened);
        // The destructor joins this thread: the window is still there to take the answer.
        QMetaObject::invokeMethod(
            this,
            [this, read] {
                sizes = read;
                if (sizes) {
                    sourceList->setSizes(*sizes);
                    syncList->setSizes(*sizes);
                }
                showNextSync();
                emit sizesRead();
            },
            Qt::QueuedConnection);
    });
}

QString AppController::libraryNoticeText() const {
    return libraryNotice->text();
}

QString AppController::libraryInUseText() const {
    return libraryInUse->text();
}

AppController::~AppController() {
    if (sizesWorker.joinable()) sizesWorker.join();
    saveGeometry();
}

void AppController::buildWindow() {
    QMainWindow& window = *mainWindow;
    window.resize(760, 500);
    auto* central = new QWidget;
    window.setCentralWidget(central);

    // The connected device.
    // The device names both itself and where it syncs to: shown as they are, never as markup.
    tfDeviceName = new QLabel(QStringLiteral("None"));
    tfDeviceName->setTextFormat(Qt::PlainText);
    tfSyncLocation = new QLabel(QStringLiteral("None"));
    tfSyncLocation->setTextFormat(Qt::PlainText);
    tfSyncLocation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* connectButton = new QPushButton(tr("&Connect..."));
    btnDisconnect = new QPushButton(tr("D&isconnect"));
    btnDisconnect->setEnabled(false);
    auto* device = new QGridLayout;
    // Each heading is its field's buddy: a screen reader names the field by it.
    const auto heading = [](const QString& text, QWidget* field) {
        auto* label = new QLabel(text);
        label->setBuddy(field);
        field->setAccessibleName(QString(text).remove(QLatin1Char(':')));
        return label;
    };
    device->addWidget(heading(tr("Device:"), tfDeviceName), 0, 0);
    device->addWidget(tfDeviceName, 0, 1);
    device->addWidget(heading(tr("Sync location:"), tfSyncLocation), 1, 0);
    device->addWidget(tfSyncLocation, 1, 1);
    capacity = new CapacityBar;
    device->addWidget(heading(tr("Storage:"), capacity), 2, 0);
    device->addWidget(capacity, 2, 1);
    device->setColumnStretch(1, 1);
    device->addWidget(connectButton, 0, 2, Qt::AlignVCenter);
    device->addWidget(btnDisconnect, 1, 2, Qt::AlignVCenter);

    // The two lists with the buttons between them.
    sourceList = new PlaylistListModel(
        editor, PlaylistListModel::Side::Source, [this] { syncListEdited(); }, this);
    syncList = new PlaylistListModel(
        editor, PlaylistListModel::Side::Sync, [this] { syncListEdited(); }, this);
    // The library list through a filter: a case-insensitive part of a name, as typed.
    sourceFilter = new QSortFilterProxyModel(this);
    sourceFilter->setSourceModel(sourceList);
    sourceFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto makeView = [this](QAbstractItemModel* model) {
        auto* view = new QListView;
        view->setModel(model);
        // A long name is shortened in the middle, where playlists of one series differ least
        // ("Road Trip … Part 2"), and shown whole in its tooltip: no sideways scrolling.
        view->setTextElideMode(Qt::ElideMiddle);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->setDropIndicatorShown(false);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::CopyAction);
        return view;
    };
    // Each row fits the view and shows the playlist's size at its right edge.
    auto* sizeDelegate = new PlaylistSizeDelegate(this);
    sourceTv = makeView(sourceFilter);
    sourceTv->setItemDelegate(sizeDelegate);
    syncTv = makeView(syncList);
    syncTv->setItemDelegate(sizeDelegate);
    auto* addButton = new QPushButton(tr("&Add >"));
    auto* addAllButton = new QPushButton(tr("Add A&ll >>"));
    auto* removeButton = new QPushButton(tr("< &Remove"));
    auto* removeAllButton = new QPushButton(tr("<< Remo&ve All"));
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton* button : {addButton, addAllButton, removeButton, removeAllButton}) {
        middle->addWidget(button);
    }
    middle->addStretch();
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(heading(tr("Playlists in your music library"), sourceTv));
    filterField = new QLineEdit;
    filterField->setPlaceholderText(tr("Filter playlists"));
    filterField->setAccessibleName(tr("Filter playlists"));
    filterField->setClearButtonEnabled(true);
    leftColumn->addWidget(filterField);
    leftColumn->addWidget(sourceTv);
    // Which library is read (kind and path): with several players installed, the one found
    // first may not be the one the user thinks of.
    libraryInUse = new QLabel;
    libraryInUse->setTextFormat(Qt::PlainText);
    libraryInUse->setTextInteractionFlags(Qt::TextSelectableByMouse);
    libraryInUse->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    leftColumn->addWidget(libraryInUse);
    auto* rightColumn = new QVBoxLayout;
    rightColumn->addWidget(heading(tr("Playlists to keep on the device"), syncTv));
    rightColumn->addWidget(syncTv);
    // What the next sync sends: from the library until the device was asked.
    nextSyncLine = new QLabel;
    nextSyncLine->setTextFormat(Qt::PlainText);
    nextSyncLine->setWordWrap(true);
    rightColumn->addWidget(nextSyncLine);
    auto* lists = new QHBoxLayout;
    lists->addLayout(leftColumn, 1);
    lists->addLayout(middle);
    lists->addLayout(rightColumn, 1);

    // Info line, rating, help, feedback and Sync.
    tfVersionInfo = new QLabel;
    tfVersionInfo->setWordWrap(true);
    lastSync = new QLabel;
    lastSync->setTextFormat(Qt::PlainText);
    lastSync->setWordWrap(true);
    lastSync->setAccessibleName(tr("Last sync"));
    rating = new RatingControl;
    ratingLabel = heading(tr("Rate the device app:"), rating);
    auto* helpButton = new QPushButton(tr("Hel&p"));
    auto* feedbackButton = new QPushButton(tr("F&eedback..."));
    btnSync = new QPushButton(tr("&Sync"));
    btnSync->setDefault(true);
    btnSync->setEnabled(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ratingLabel);
    bottom->addWidget(rating);
    bottom->addStretch();
    bottom->addWidget(helpButton);
    bottom->addWidget(feedbackButton);
    bottom->addWidget(btnSync);
    // Tab goes through the window as it reads: the device, the library, the buttons between the
    // lists, the sync list, then the row at the bottom.
    QWidget* order[] = {connectButton, btnDisconnect, filterField, sourceTv, addButton,
                        addAllButton, removeButton, removeAllButton, syncTv, rating,
                        helpButton, feedbackButton, btnSync};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // Says plainly when the library cannot be read, and what to do about it.
    libraryNotice = new QLabel;
    libraryNotice->setTextFormat(Qt::PlainText);
    libraryNotice->setWordWrap(true);
    libraryNotice->setFrameShape(QFrame::StyledPanel);
    libraryNotice->setMargin(6);
    libraryNotice->setStyleSheet(QStringLiteral("QLabel { color: #8a1c1c; font-weight: bold; }"));
    libraryNotice->hide();

    // News of a newer version: a strip above everything else, never a dialog at start.
    updateStrip = new UpdateBar;
    connect(updateStrip, &UpdateBar::seeUpdate, this, &AppController::showUpdate);

    auto* layout = new QVBoxLayout(central);
    layout->addWidget(updateStrip);
    layout->addLayout(device);
    layout->addWidget(libraryNotice);
    layout->addLayout(lists, 1);
    layout->addWidget(tfVersionInfo);
    layout->addWidget(lastSync);
    layout->addLayout(bottom);

    QMenu* file = window.menuBar()->addMenu(tr("&File"));
    file->addAction(tr("Choose Music &Library File..."), this, [this] { chooseLibrary(false); });
    file->addAction(tr("Choose Library &Folder..."), this, [this] { chooseLibrary(true); });
    file->addAction(tr("Choose &Music Folder..."), this, &AppController::chooseMusicFolder);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, qApp, &QApplication::quit);
    QMenu* deviceMenu = window.menuBar()->addMenu(tr("&Device"));
    deviceMenu->addAction(tr("&Connect..."), QKeySequence(Qt::CTRL | Qt::Key_K), this,
                          &AppController::showConnWindow);
    syncAction = deviceMenu->addAction(tr("&Sync"), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                       btnSync, &QPushButton::click);
    syncAction->setEnabled(false);
    deviceMenu->addAction(tr("Send &Everything Again..."), this, &AppController::askResendAll);
    conversionAction =
        deviceMenu->addAction(tr("&Music for This Device..."), this, &AppController::chooseConversion);
    conversionAction->setEnabled(false);
    deviceMenu->addSeparator();
    disconnectAction = deviceMenu->addAction(tr("&Disconnect"),
                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), this,
                                             &AppController::disconnectDevice);
    disconnectAction->setEnabled(false);
    QMenu* help = window.menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("QuilloryMac &Help"), QKeySequence::HelpContents, this,
                    &AppController::openHelp);
    help->addAction(tr("Send &Feedback..."), this, &AppController::feedback);
    if (UpdateSettings::builtIn()) {
        help->addSeparator();
        QAction* checkAtStart = help->addAction(tr("Check for &Updates at Start"));
        checkAtStart->setCheckable(true);
        checkAtStart->setChecked(UpdateSettings::checkAtStart());
        connect(checkAtStart, &QAction::triggered, this, &UpdateSettings::setCheckAtStart);
        QAction* statistics = help->addAction(tr("Send &Statistics with Update Checks"));
        statistics->setCheckable(true);
        statistics->setChecked(UpdateSettings::sendStatistics());
        connect(statistics, &QAction::triggered, this, &UpdateSettings::setSendStatistics);
        // The statistics question of the update sheet may have answered since.
        connect(help, &QMenu::aboutToShow, statistics,
                [statistics] { statistics->setChecked(UpdateSettings::sendStatistics()); });
    }
    help->addSeparator();
    help->addAction(tr("&About QuilloryMac"), this, &AppController::about);

    // Keys of the lists: Delete takes the selected playlists out of the sync list; Enter or a
    // double-click moves a playlist to the other list.
    syncTv->installEventFilter(this);
    connect(sourceTv, &QListView::activated, this, [this] { add(); });
    connect(syncTv, &QListView::activated, this, [this] { remove(); });
    connect(filterField, &QLineEdit::textChanged, sourceFilter,
            &QSortFilterProxyModel::setFilterFixedString);

    // The window comes back where and as large as it was left.
    window.restoreGeometry(QSettings().value(QLatin1String(kGeometryKey)).toByteArray());
    window.installEventFilter(this);

    connect(connectButton, &QPushButton::clicked, this, &AppController::showConnWindow);
    // Edits come in bursts (a drag of several rows, Add All): one estimate after them.
    estimateTimer = new QTimer(this);
    estimateTimer->setSingleShot(true);
    estimateTimer->setInterval(300);
    connect(estimateTimer, &QTimer::timeout, this, &AppController::estimateNextSync);
    connect(btnDisconnect, &QPushButton::clicked, this, &AppController::disconnectDevice);
    liveCheck = new DeviceCheck(this);
    connect(liveCheck, &DeviceCheck::checked, this,
            [this](const ConnectionAttempt::Outcome& outcome) {
                // A sync started meanwhile, or another device was connected: the sync's own answer
                // counts, or the answer is about a device no longer shown.
                if (syncRunning || !connected) return;
                if (outcome.device) {
                    if (outcome.device->getHost() != connected->getHost() ||
                        outcome.device->getPort() != connected->getPort()) {
                        return;
                    }
                    connected = outcome.device;
                }
                answering = outcome.connected();
                showDevice();
                emit deviceChecked(answering);
            });
    connect(addButton, &QPushButton::clicked, this, &AppController::add);
    connect(addAllButton, &QPushButton::clicked, this, &AppController::addAll);
    connect(removeButton, &QPushButton::clicked, this, &AppController::remove);
    connect(removeAllButton, &QPushButton::clicked, this, &AppController::removeAll);
    connect(btnSync, &QPushButton::clicked, this, &AppController::sync);
    connect(helpButton, &QPushButton::clicked, this, &AppController::openHelp);
    connect(feedbackButton, &QPushButton::clicked, this, &AppController::feedback);
    connect(rating, &RatingControl::clicked, this, &AppController::ratingClick);
}

QString AppController::deviceName() const {
    return tfDeviceName->text();
}

QString AppController::syncLocation() const {
    return tfSyncLocation->text();
}

QString AppController::infoLine() const {
    return tfVersionInfo->text();
}

QString AppController::lastSyncLine() const {
    return lastSync->text();
}

void AppController::startUp(StartupSequence sequence, FeedbackReporter* reporter) {
    // The program's name, as desktops list windows; the version is in Help > About.
    mainWindow->setWindowTitle(QStringLiteral("QuilloryMac"));
    startup = sequence;
    crashReporter = reporter;
    startingUp = true;
    if (UpdateSettings::checkAtStart()) {
        if (updateNews == nullptr) {
            updateNews = new UpdateNews(this);
            connect(updateNews, &UpdateNews::checked, updateStrip, &UpdateBar::showNews);
        }
        updateNews->check();
    }
    runStartupStep();
}

void AppController::runStartupStep() {
    switch (startup.current()) {
        case StartupSequence::Step::CrashOffer: {
            QDialog* offer = crashReporter == nullptr
                                 ? nullptr
                                 : crashReporter->reportIfCrash(mainWindow.get(), [this] {
                                       startup.advance();
                                       runStartupStep();
                                   });
            if (offer != nullptr) {
                present(offer);
            } else {
                startup.advance();
                runStartupStep();
            }
            break;
        }
        case StartupSequence::Step::Library:
            present(beginAlert(mainWindow.get(), SyncOutcome::chooseLibrarySheet(library),
                               [this](int code) {
                                   if (code == 1 || code == 2) chooseLibrary(code == 2);
                                   startup.advance();
                                   // After this sheet's own ending is done.
                                   QMetaObject::invokeMethod(
                                       this, [this] { runStartupStep(); }, Qt::QueuedConnection);
                               }));
            break;
        case StartupSequence::Step::Connection:
            showConnWindow();
            break;
        case StartupSequence::Step::Done:
            startingUp = false;
            break;
    }
}

void AppController::present(QWidget* dialog) {
    const QRect screen =
        mainWindow->screen() != nullptr ? mainWindow->screen()->availableGeometry() : QRect();
    dialog->move(StartupSequence::centred(mainWindow->frameGeometry(),
                                          dialog->frameGeometry().size(), screen)
                     .topLeft());
    dialog->raise();
    dialog->activateWindow();
}

void AppController::showUpdate() {
    if (updateWinController == nullptr) {
        updateWinController = new UpdateWindowController(mainWindow.get());
    }
    updateWinController->showWindow([this](int code) { updateWindowEnded(code); });
    present(updateWinController->window());
}

void AppController::updateWindowEnded(int returnCode) {
    // 1: an installer was started and the program is quitting.
    if (returnCode == 1) return;
    updateWinController->window()->hide();
}

void AppController::showConnWindow() {
    if (connWinController == nullptr) {
        connWinController = new ConnectionWindowController(mainWindow.get());
    }
    connWinController->showConnWindow([this](int code) { connectionWindowEnded(code); });
    present(connWinController->window());
    connWinController->startPacketReceiver();
}

void AppController::connectionWindowEnded(int) {
    if (startingUp && startup.current() == StartupSequence::Step::Connection) {
        startup.advance();
        // After this dialog's own ending is done.
        QMetaObject::invokeMethod(
            this, [this] { runStartupStep(); }, Qt::QueuedConnection);
    }
    connected = connWinController->connectedDevice();
    answering = true;
    if (connected) {
        ProgramIdentity::shared().setDevicePackage(QString::fromStdString(connected->getPackage()));
    }
    estimated.reset();
    showDevice();
    estimateNextSync();
}

void AppController::showDevice() {
    if (connected) {
        tfDeviceName->setText(PeerText::shown(QString::fromStdString(connected->getName())));
        tfSyncLocation->setText(
            PeerText::shown(QString::fromStdString(connected->getSyncLocation())));
        tfVersionInfo->setText(
            answering ? QString()
                      : tr("The device does not answer: is its app still running? Sync waits "
                           "until it answers again, or connect again."));
        lastSync->setText(LastSync::line(*connected, QDateTime::currentDateTime()));
    } else {
        lastSync->clear();
        tfDeviceName->setText(QStringLiteral("None"));
        tfSyncLocation->setText(QStringLiteral("None"));
        tfVersionInfo->setText(
            QStringLiteral("Cannot sync until you connect to a device."));
    }
    btnSync->setEnabled(connected && answering && !syncRunning);
    syncAction->setEnabled(btnSync->isEnabled());
    btnDisconnect->setEnabled(connected.has_value());
    disconnectAction->setEnabled(connected.has_value());
    conversionAction->setEnabled(connected.has_value() && !syncRunning);
    showNextSync();
}

void AppController::disconnectDevice() {
    connected.reset();
    estimated.reset();
    answering = true;
    if (connWinController != nullptr) connWinController->forgetDevice();
    showDevice();
}

void AppController::checkDevice() {
    if (!connected || syncRunning) return;
    liveCheck->check(*connected);
}

void AppController::reloadLists() {
    sourceList->reload();
    syncListEdited();
}

namespace {
// The selected rows of the list the view shows, filtered or not.
QList<int> selectedRows(QListView* view) {
    const auto* filter = qobject_cast<const QAbstractProxyModel*>(view->model());
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
        rows << (filter != nullptr ? filter->mapToSource(index) : index).row();
    }
    return rows;
}
}  // namespace

void AppController::syncListEdited() {
    SavedSyncList::save(editor.syncPlaylist());
    syncList->reload();
    // The library list keeps its rows and selection; only which of them are chosen changed.
    sourceList->refreshMarks();
    // Its size, and what the next sync sends, asked again in a moment.
    estimated.reset();
    showNextSync();
    if (connected && answering) estimateTimer->start();
}

void AppController::addIndexesToSyncList(const QList<int>& rows) {
    editor.addIndexesToSyncList(rows);
    syncListEdited();
}

void AppController::removeIndexesFromSyncList(const QList<int>& rows) {
    editor.removeIndexesFromSyncList(rows);
    syncListEdited();
}

void AppController::add() {
    addIndexesToSyncList(selectedRows(sourceTv));
}

void AppController::addAll() {
    editor.addAll();
    syncListEdited();
}

void AppController::remove() {
    removeIndexesFromSyncList(selectedRows(syncTv));
}

void AppController::removeAll() {
    editor.removeAll();
    syncListEdited();
}

void AppController::sync() {
    showProgress(QStringLiteral("Reading the music library"));
    setSyncRunning(true);
    estimateTimer->stop();
    if (estimateRunning) {
        // The dry run holds the device's one connection: the sync waits for it to end.
        pendingSync = true;
        estimate->cancel();
        return;
    }
    syncIfRoom();
}

void AppController::syncIfRoom() {
    const std::optional<DeviceSpace> space =
        connected && estimated ? DeviceSpace::of(*connected, estimated->wouldSendBytes)
                               : std::nullopt;
    if (space && !space->fits()) {
        progController->endWindow();
        beginAlert(mainWindow.get(), SyncOutcome::noRoomSheet(*space), [this](int code) {
            if (code == 1) {
                showProgress(QStringLiteral("Reading the music library"));
                startSync();
            } else {
                setSyncRunning(false);
            }
        });
        return;
    }
    startSync();
}

void AppController::startSync() {
    SyncSession::Request request;
    // Without a connected device the address is empty, and the sync fails to connect.
    request.device = connected.value_or(ServerConnectInfo());
    // The sync list cannot change while the sheet covers the window.
    request.playlists = editor.syncPlaylist();
    session = std::make_unique<SyncSession>();
    session->setForgetDevice(std::exchange(resendAll, false));
    // Once the library let the sync go, a handshake tells whether the device still answers (and
    // how much room it has now) before anything is sent.
    session->setDescribeDevice(connected.has_value());
    connect(session.get(), &SyncSession::deviceDescribed, this,
            [this](const ServerConnectInfo& described) {
                if (!connected) return;
                connected = described;
                answering = true;
                showDevice();
            });
    sending.reset();
    syncClock.start();
    // The engine's words until files are sent; then how many, how much, how fast.
    connect(session.get(), &SyncSession::progress, this,
            [this](int percent, const QString& message) {
                if (sending) return;
                progController->updateProgress(
                    {QStringLiteral("Syncing"), SyncProgressText::step(message), percent});
                showPercent(percent);
            });
    connect(session.get(), &SyncSession::filesProgress, this,
            [this](const SyncStatusCallback::Files& files) {
                if (!sending) sending.emplace();
                const ProgressInfo info = sending->report(files, syncClock.elapsed());
                progController->updateProgress(info);
                showPercent(info.percent);
            });
    connect(session.get(), &SyncSession::heldBack, this, &AppController::syncHeld);
    connect(session.get(), &SyncSession::finished, this, &AppController::syncFinished);
    session->start(request);
}

void AppController::estimateNextSync() {
    if (!connected || !answering || syncRunning) return;
    if (estimateRunning) {
        estimateAgain = true;
        return;
    }
    estimateRunning = true;
    SyncSession::Request request;
    request.device = *connected;
    request.playlists = editor.syncPlaylist();
    estimate = std::make_unique<SyncSession>();
    estimate->setDryRun(true);
    SyncSession* running = estimate.get();
    connect(running, &SyncSession::heldBack, this,
            [this, running](const LibraryGuard::Decision& decision) {
                // Playlists the library lacks are the user's question when Sync is pressed; the
                // estimate does without figures until then.
                if (decision.verdict == LibraryGuard::Verdict::Confirm) running->cancel();
                estimateEnded(std::nullopt);
            });
    connect(running, &SyncSession::finished, this,
            [this](const SyncResult& result) { estimateEnded(result); });
    running->start(request);
}

void AppController::estimateEnded(const std::optional<SyncResult>& result) {
    estimateRunning = false;
    // Figures of a list that changed since, or of a cancelled run, are no figures.
    if (result && result->succeeded() && !estimateAgain) estimated = result;
    showNextSync();
    emit nextSyncEstimated();
    // Not from within the ended session's own signal: the next run replaces it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(pendingSync, false)) {
                estimateAgain = false;
                syncIfRoom();
            } else if (std::exchange(estimateAgain, false)) {
                estimateNextSync();
            }
        },
        Qt::QueuedConnection);
}

QString AppController::nextSyncText() const {
    return nextSyncLine->text();
}

void AppController::showNextSync() {
    QString text;
    if (estimated) {
        text = tr("The next sync sends %1 (%2) and deletes %3 from the device.")
                   .arg(estimated->wouldSend.size() == 1
                            ? tr("1 file")
                            : tr("%1 files").arg(estimated->wouldSend.size()),
                        PlaylistSizes::bytesText(estimated->wouldSendBytes),
                        estimated->wouldDelete.size() == 1
                            ? tr("1 file")
                            : tr("%1 files").arg(estimated->wouldDelete.size()));
    } else if (sizes) {
        // Before the device was asked: what the list holds, as a sync to an empty device sends.
        text = tr("The sync list holds %1.")
                   .arg(PlaylistSizes::text(sizes->total(editor.syncPlaylist())));
    }
    nextSyncLine->setText(text);
    capacity->setSpace(connected
                           ? DeviceSpace::of(*connected, estimated ? estimated->wouldSendBytes : 0)
                           : std::nullopt);
}

void AppController::showProgress(const QString& detail) {
    if (progController == nullptr) {
        progController = new ProgWinController(mainWindow.get());
        connect(progController, &ProgWinController::cancelRequested, this, [this] {
            if (pendingSync) {
                // Still waiting for the estimate to let go of the device: nothing started.
                pendingSync = false;
                progController->endWindow();
                setSyncRunning(false);
                return;
            }
            if (session) session->cancel();
        });
    }
    progController->updateUI({QStringLiteral("Syncing"), detail, 0});
    progController->showWindow();
}

ConversionDialog* AppController::conversionDialog() const {
    return conversionSheet;
}

void AppController::chooseConversion() {
    if (!connected) return;
    const ServerConnectInfo device = *connected;
    auto* dialog = new ConversionDialog(mainWindow.get(),
                                        QString::fromStdString(device.getName()),
                                        ConversionSettings::rule(device),
                                        ConversionSettings::artSize(device));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    conversionSheet = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog, device] {
        ConversionSettings::setRule(device, dialog->rule());
        ConversionSettings::setArtSize(device, dialog->artSize());
        // What the next sync sends changes with the format.
        estimated.reset();
        showNextSync();
        if (connected && answering) estimateNextSync();
    });
    dialog->open();
}

void AppController::askResendAll() {
    beginAlert(mainWindow.get(), SyncOutcome::resendAllSheet(), [this](int code) {
        resendAll = code == 1;
        emit resendAllChosen(resendAll);
    });
}

void AppController::setSyncRunning(bool running) {
    syncRunning = running;
    showDevice();
    if (running) {
        idleTitle = mainWindow->windowTitle();
    } else if (!idleTitle.isEmpty()) {
        mainWindow->setWindowTitle(idleTitle);
    }
}

void AppController::showPercent(int percent) {
    // As a taskbar shows it: the window's title says how far the sync to which device is.
    const QString device =
        connected ? PeerText::shown(QString::fromStdString(connected->getName())) : QString();
    mainWindow->setWindowTitle(
        device.isEmpty() ? QStringLiteral("Syncing %1% \u2014 %2").arg(percent).arg(idleTitle)
                         : QStringLiteral("Syncing %1% to %2 \u2014 %3")
                               .arg(percent)
                               .arg(device, idleTitle));
}

QMessageBox* AppController::beginAlert(QWidget* on, const SyncOutcome::Sheet& contents,
                                       const std::function<void(int)>& ended) {
    auto* alert = new QMessageBox(on);
    alert->setWindowTitle(contents.title);
    // Messages come from the engine, the device and file names: shown as they are, never read
    // as markup ("Simon & Garfunkel" must not become "Simon &amp; Garfunkel").
    alert->setTextFormat(Qt::PlainText);
    alert->setText(contents.title);
    alert->setInformativeText(contents.text);
    if (auto* informative =
            alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        // Wide enough that the summary after a sync reads as a line or two, not a column.
        informative->setMinimumWidth(360);
    }
    if (auto* heading = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    QPushButton* first = alert->addButton(contents.defaultButton, QMessageBox::AcceptRole);
    alert->setDefaultButton(first);
    QPushButton* second = nullptr;
    if (!contents.alternateButton.isEmpty()) {
        second = alert->addButton(contents.alternateButton, QMessageBox::RejectRole);
    }
    QPushButton* third = nullptr;
    if (!contents.thirdButton.isEmpty()) {
        third = alert->addButton(contents.thirdButton, QMessageBox::ActionRole);
    }
    // Escape and the close box press the button the sheet names for dismissal, so that they
    // never start anything (a Retry, a sync that removes playlists).
    alert->setEscapeButton(contents.dismissCode == 0 && second != nullptr ? second : first);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    const int dismissCode = contents.dismissCode;
    connect(alert, &QMessageBox::finished, this,
            [this, alert, first, second, third, dismissCode, ended] {
                const QAbstractButton* pressed = alert->clickedButton();
                const int code = pressed == first                            ? 1
                                 : (pressed != nullptr && pressed == second) ? 0
                                 : (pressed != nullptr && pressed == third)  ? 2
                                                                             : dismissCode;
                if (sheet == alert) sheet = nullptr;
                ended(code);
            });
    sheet = alert;
    alert->open();
    return alert;
}

void AppController::syncHeld(const LibraryGuard::Decision& decision,
                             const LibraryGuard::Reading& reading) {
    // The sync did not start: the progress sheet goes before the reason is shown.
    progController->endWindow();
    showLibrary(reading);
    const SyncOutcome::Sheet contents = SyncOutcome::sheetFor(decision, reading);
    if (decision.verdict == LibraryGuard::Verdict::Refuse) setSyncRunning(false);
    beginAlert(mainWindow.get(), contents, [this, contents](int code) {
        if (contents.context != SyncOutcome::Context::ConfirmMissing) return;
        if (SyncOutcome::afterSheet(contents, code) == SyncOutcome::Next::SyncConfirmed) {
            showProgress(QStringLiteral("Reading the tracks.."));
            session->proceed();
        } else {
            session->cancel();
            setSyncRunning(false);
        }
    });
    emit syncHeldBack(decision.verdict);
}

void AppController::syncFinished(const SyncResult& result) {
    const SyncOutcome::Sheet outcome = SyncOutcome::sheetFor(result);
    // The progress sheet is done: it must not stay up, stale, under the result.
    if (progController != nullptr) progController->endWindow();
    // A device that could not be reached does not answer: Sync waits until a check finds it.
    if (connected && result.error && result.error->kind == media::ErrorKind::Connect) {
        answering = false;
    }
    setSyncRunning(false);
    if (SyncNotifier::wanted(syncClock.elapsed(), mainWindow->isActiveWindow())) {
        SyncNotifier::notify(outcome.title, result.summaryLine());
    }
    if (connected) {
        const QDateTime now = QDateTime::currentDateTime();
        LastSync::record(*connected, result, now);
        lastSync->setText(LastSync::line(*connected, now));
    }
    if (connected && answering) {
        // The device holds what was sent now, also by a sync that stopped or failed on the
        // way: what the next sync sends is asked anew.
        estimated.reset();
        showNextSync();
        estimateNextSync();
    }
    emit syncEnded(result);
    showRating(result.succeeded());
    if (!result.succeeded() && !result.cancelled()) {
        mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    beginAlert(mainWindow.get(), outcome,
               [this, outcome](int code) { sheetDidEndSyncEnd(outcome, code); });
}

void AppController::sheetDidEndSyncEnd(const SyncOutcome::Sheet& ended, int returnCode) {
    switch (SyncOutcome::afterSheet(ended, returnCode)) {
        case SyncOutcome::Next::Reconnect:
            showConnWindow();
            break;
        case SyncOutcome::Next::Retry:
            sync();
            break;
        case SyncOutcome::Next::SyncConfirmed:
        case SyncOutcome::Next::Nothing:
            break;
    }
}

void AppController::showRating(bool shown) {
    // Asked once: a user who rated is not asked again.
    shown = shown && !QSettings().value(QLatin1String(kRatedKey), false).toBool();
    rating->setVisible(shown);
    ratingLabel->setVisible(shown);
}

void AppController::ratingClick(int value) {
    QSettings().setValue(QLatin1String(kRatedKey), true);
    showRating(false);
    if (!SyncOutcome::asksForStoreRating(value)) return;
    beginAlert(mainWindow.get(), SyncOutcome::rateAppSheet(),
               [this](int code) { ratingSheetDidEnd(code); });
}

void AppController::ratingSheetDidEnd(int returnCode) {
    const QString page = ProgramIdentity::shared().appRatingPage();
    if (returnCode == 1 && !page.isEmpty()) QDesktopServices::openUrl(QUrl(page));
}

void AppController::saveGeometry() {
    QSettings().setValue(QLatin1String(kGeometryKey), mainWindow->saveGeometry());
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow.get() && event->type() == QEvent::Close) saveGeometry();
    // Back to the window: the device's app may have quit meanwhile.
    if (watched == mainWindow.get() && event->type() == QEvent::WindowActivate) checkDevice();
    if (watched == syncTv && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        remove();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppController::about() {
    auto* box = new QMessageBox(QMessageBox::Information, tr("About QuilloryMac"),
                                AppCommandLine::about(), QMessageBox::Ok, mainWindow.get());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    aboutBox = box;
    box->open();
}

void AppController::openHelp() {
    QDesktopServices::openUrl(QUrl(ProgramIdentity::helpPage()));
}

void AppController::feedback() {
    FeedbackReporter::sharedReporter().reportFeedback(mainWindow.get());
}

void AppController::chooseLibrary(bool folder) {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::homePath();
    const QString path =
        folder ? QFileDialog::getExistingDirectory(
                     mainWindow.get(),
                     tr("Choose a Library Folder (playlists, or a Rhythmbox folder)"), music)
               : QFileDialog::getOpenFileName(
                     mainWindow.get(), tr("Choose a Music Library File"), music,
                     tr("Music libraries (*.xml *.db);;All files (*)"));
    if (path.isEmpty()) return;
    LibraryLocator::choose(path);
    showLibrary(readLibrary());
}

void AppController::chooseMusicFolder() {
    QString start = LibraryLocator::musicFolder();
    if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString path = QFileDialog::getExistingDirectory(
        mainWindow.get(), tr("Choose the Music Folder of a Library from Another Computer"), start);
    if (path.isEmpty()) return;
    LibraryLocator::chooseMusicFolder(path);
    showLibrary(readLibrary());
}
