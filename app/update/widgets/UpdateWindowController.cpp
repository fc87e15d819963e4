/*
 * Drives the update sheet. showWindow resets the sheet and, if the statistics question was never
 * answered, asks it first. startCheck then runs updateStats and isUpdateAvailable on a worker
 * thread and posts the result back to this object's thread. A newer version enables Download,
 * which starts the checker's asynchronous download; its delegate leads either to the installer or
 * to an offer of the download page. The counter showing ties each answer to the showWindow call
 * that asked, and endSheetWithCode runs the caller's callback once per showing, with 1 only when
 * an installer started.
 */
#include "update/widgets/UpdateWindowController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "environment/ProgramIdentity.h"
#include "main/widgets/SheetDialog.h"
#include "update/Installer.h"
#include "update/UpdateChecker.h"
#include "update/UpdateSettings.h"

UpdateWindowController::UpdateWindowController(QWidget* mainWindow, QByteArray releaseKey)
    : QObject(mainWindow), releaseKey(std::move(releaseKey)) {
    // Closing the sheet any other way counts as Skip, except while a download runs and Skip is
    // disabled.
    sheet = new SheetDialog(mainWindow, [this] {
        if (btnSkip->isEnabled()) skip();
    });
    sheet->setWindowTitle(tr("Software Update"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumWidth(440);
    updateTitle = new QLabel(tr("Checking for updates..."));
    updateTitle->setTextFormat(Qt::PlainText);
    updateTitle->setWordWrap(true);
    progIndic = new QProgressBar;
    // A range of 0 to 0 shows a busy indicator with no progress.
    progIndic->setRange(0, 0);
    btnDownload = new QPushButton(tr("Download"));
    btnDownload->setEnabled(false);
    btnSkip = new QPushButton(tr("Skip"));
    btnSkip->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSkip);
    buttons->addWidget(btnDownload);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(updateTitle);
    layout->addWidget(progIndic);
    layout->addLayout(buttons);
    connect(btnSkip, &QPushButton::clicked, this, &UpdateWindowController::skip);
    connect(btnDownload, &QPushButton::clicked, this, &UpdateWindowController::download);
}

UpdateWindowController::~UpdateWindowController() {
    // Waits for a running check, which ends within its request time-outs.
    if (check.joinable()) check.join();
}

QString UpdateWindowController::message() const {
    return updateTitle->text();
}

bool UpdateWindowController::downloadEnabled() const {
    return btnDownload->isEnabled();
}

bool UpdateWindowController::skipEnabled() const {
    return btnSkip->isEnabled();
}

void UpdateWindowController::showWindow(std::function<void(int)> callback) {
    ended = std::move(callback);
    // A new checker for each showing, so nothing from an earlier feed or download carries over.
    checker = std::make_shared<UpdateChecker>(releaseKey);
    // Each showing gets a new number, and answers from earlier showings are dropped.
    const int current = ++showing;
    pageOffered = false;
    updateTitle->setText(tr("Checking for updates..."));
    btnDownload->setText(tr("Download"));
    btnDownload->setEnabled(false);
    btnSkip->setEnabled(true);
    progIndic->setRange(0, 0);
    progIndic->setVisible(true);
    // Nothing goes to the server before the user has answered.
    if (!UpdateSettings::statisticsAnswer()) {
        askStatistics(current);
        return;
    }
    startCheck(current);
}

void UpdateWindowController::askStatistics(int current) {
    // Parented to the main window, because the sheet is not open yet while this question is asked.
    auto* box = new QMessageBox(
        QMessageBox::Question, tr("Update Statistics"),
        tr("QuilloryMac checks for a newer version at start. May it then also send the update "
           "server its version, the name of your operating system and a random number that "
           "stands for this installation?"),
        QMessageBox::Yes | QMessageBox::No, sheet->parentWidget());
    box->setInformativeText(
        tr("Your login name is never sent. You can change this at any time under Help > Send "
           "Statistics with Update Checks."));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself when closed; question only keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    question = box;
    connect(box, &QMessageBox::finished, this, [this, current](int answer) {
        UpdateSettings::setSendStatistics(answer == QMessageBox::Yes);
        // The check starts only if this is still the current showing and the sheet has not ended
        // in the meantime.
        if (current == showing && ended) startCheck(current);
    });
    box->open();
}

void UpdateWindowController::startCheck(int current) {
    // A finished check must be joined before its thread object is replaced, because assigning to a
    // joinable std::thread terminates the program.
    if (check.joinable()) check.join();
    // The check owns a share of its checker, so that Skip may drop the controller's share while
    // the requests still run. Both requests end within their time-outs.
    check = std::thread([this, current, working = checker] {
        // Runs on the worker thread; only the posted lambda below touches the widgets.
        working->updateStats();
        const bool newer = working->isUpdateAvailable();
        const QString version = working->getVersion().value_or(QString());
        QMetaObject::invokeMethod(
            this,
            [this, current, newer, version] {
                // An answer for an older showing, or for a sheet that has already ended (checker
                // reset), only emits abandonedCheckAnswered.
                if (current != showing || !checker) {
                    emit abandonedCheckAnswered();
                    return;
                }
                newer ? updateAvailable(version) : updateNotAvailable();
            },
            Qt::QueuedConnection);
    });
    sheet->open();
}

void UpdateWindowController::updateAvailable(const QString& newVersion) {
    btnDownload->setEnabled(true);
    btnDownload->setDefault(true);
    updateTitle->setText(QStringLiteral("A newer version %1 is available, current version is %2")
                             .arg(newVersion, ProgramIdentity::shared().getAppVersion()));
    // A range of 0 to 1 stops the busy animation before the bar is hidden.
    progIndic->setRange(0, 1);
    progIndic->setVisible(false);
}

void UpdateWindowController::updateNotAvailable() {
    endSheetWithCode(0);
}

void UpdateWindowController::skip() {
    endSheetWithCode(0);
}

void UpdateWindowController::download() {
    // After a failed download, the same button opens the download page and closes the sheet.
    if (pageOffered) {
        QDesktopServices::openUrl(QUrl(ProgramIdentity::downloadPage()));
        endSheetWithCode(0);
        return;
    }
    // No checker means the sheet has already ended.
    if (!checker) return;
    progIndic->setRange(0, 0);
    progIndic->setVisible(true);
    btnDownload->setEnabled(false);
    btnSkip->setEnabled(false);
    updateTitle->setText(QStringLiteral("Downloading update please wait.."));
    checker->setDelegate([this](const std::optional<QString>& path) { downloadEnded(path); });
    // A download that cannot even start ends as a failed one would.
    if (!checker->downloadUpdate()) downloadEnded(std::nullopt);
}

void UpdateWindowController::downloadEnded(const std::optional<QString>& path) {
    if (!path) {
        offerDownloadPage();
        return;
    }
    // Without an installer to hand the package to, the program goes on.
    if (Installer::find().isEmpty()) {
        endSheetWithCode(0);
        return;
    }
    if (!performInstallationWithPath(*path)) {
        endSheetWithCode(0);
        return;
    }
    endSheetWithCode(1);
}

void UpdateWindowController::offerDownloadPage() {
    pageOffered = true;
    updateTitle->setText(
        tr("The update could not be downloaded, or it is not the package its maker signed, so "
           "it was not installed. You can get the new version from the download page."));
    progIndic->setVisible(false);
    btnDownload->setText(tr("Open Download Page"));
    btnDownload->setEnabled(true);
    btnDownload->setDefault(true);
    btnSkip->setEnabled(true);
}

void UpdateWindowController::endSheetWithCode(int code) {
    if (!ended) return;  // ended already
    // The checker may be what called us (its download's end): let it go once that has returned.
    QTimer::singleShot(0, this, [dropped = std::move(checker)] {});
    checker.reset();
    // The callback is taken out and ended is cleared before it is called, so a second end, even
    // from inside the callback, returns at once.
    const std::function<void(int)> callback = std::move(ended);
    ended = nullptr;
    sheet->done(code);
    sheet->hide();
    callback(code);
}

bool UpdateWindowController::performInstallationWithPath(const QString& path) {
    if (!Installer::start(path)) return false;
    // The application quits 2000 ms later through the event loop, while the sheet ends with 1
    // straight away.
    QTimer::singleShot(2000, qApp, &QApplication::quit);
    return true;
}
