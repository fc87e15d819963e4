// The update sheet shown at start-up: the first time, asks whether the check may send statistics
// (a window-modal question whose default is no); then checks the update server on a background
// thread, closes by itself with 0 when there is nothing newer, else offers Download and Skip. A
// downloaded package that passed its check goes to the installer, the sheet closes with 1 and
// the program quits 2 seconds later; a download that failed or did not pass offers the download
// page instead. Every other end is 0. Main thread.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "update/PackageCheck.h"

class QLabel;
class QProgressBar;
class QPushButton;
class UpdateChecker;

class UpdateWindowController : public QObject {
    Q_OBJECT
public:
    // Packages are checked with releaseKey; tests give a key of their own.
    explicit UpdateWindowController(QWidget* mainWindow,
                                    QByteArray releaseKey = PackageCheck::releaseKey());
    ~UpdateWindowController() override;

    // Starts a check and shows the sheet; ended gets the return code, once.
    void showWindow(std::function<void(int)> ended);
    void updateAvailable(const QString& newVersion);
    void updateNotAvailable();
    void skip();
    void download();
    void downloadEnded(const std::optional<QString>& path);
    // Says that the update was not installed and turns Download into a button that opens the
    // download page in the browser and ends the sheet.
    void offerDownloadPage();
    void endSheetWithCode(int code);
    // Starts the installer with the package and quits 2 seconds later; false when no installer
    // could be started.
    static bool performInstallationWithPath(const QString& path);

    // For tests and the look-and-feel script.
    QDialog* window() const { return sheet; }
    QString message() const;
    bool downloadEnabled() const;
    bool skipEnabled() const;
    // The statistics question while it is open, else null.
    QMessageBox* statisticsQuestion() const { return question; }

  signals:
    // The check of a showing that had ended already answered; the answer was dropped.
    void abandonedCheckAnswered();

  private:
    void askStatistics(int current);
    void startCheck(int current);

    QByteArray releaseKey;
    QDialog* sheet;
    QLabel* updateTitle;
    QProgressBar* progIndic;
    QPushButton* btnDownload;
    QPushButton* btnSkip;
    std::shared_ptr<UpdateChecker> checker;
    std::function<void(int)> ended;
    QPointer<QMessageBox> question;
    bool pageOffered = false;
    // Which showing a check answers: a late answer to an ended showing is dropped.
    int showing = 0;
    std::thread check;
};
