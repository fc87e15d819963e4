// The engine's progress callback, handing every report on: the text reports as Qt text, the
// sending's figures as they are.
#pragma once

#include <QString>
#include <functional>

#include "media/SyncStatusCallback.h"

class SyncStatusCallbackImpl : public SyncStatusCallback {
  public:
    using Report = std::function<void(int percent, const QString& message)>;
    using FilesReport = std::function<void(const Files& files)>;
    // filesReport may be empty.
    explicit SyncStatusCallbackImpl(Report report, FilesReport filesReport = {})
        : report(std::move(report)), filesReport(std::move(filesReport)) {}
    // On the sync thread: call the reports there.
    void onSyncStatus(int percent, std::string message) override;
    void onFiles(const Files& files) override;

  private:
    Report report;
    FilesReport filesReport;
};
