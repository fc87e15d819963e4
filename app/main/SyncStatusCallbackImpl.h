// The engine's progress callback, handing every report on as text.
#pragma once

#include <QString>
#include <functional>

#include "media/SyncStatusCallback.h"

class SyncStatusCallbackImpl : public SyncStatusCallback {
  public:
    using Report = std::function<void(int percent, const QString& message)>;
    explicit SyncStatusCallbackImpl(Report report) : report(std::move(report)) {}
    // On the sync thread: calls report there.
    void onSyncStatus(int percent, std::string message) override;

  private:
    Report report;
};
