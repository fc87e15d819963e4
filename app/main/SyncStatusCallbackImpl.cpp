/*
 * Hands engine reports to the stored functions; files reports are dropped when no filesReport was
 * given.
 */
#include "main/SyncStatusCallbackImpl.h"

void SyncStatusCallbackImpl::onSyncStatus(int percent, std::string message) {
    report(percent, QString::fromStdString(message));
}

void SyncStatusCallbackImpl::onFiles(const Files& files) {
    if (filesReport) filesReport(files);
}
