#include "update/UpdateNews.h"

#include "update/UpdateChecker.h"

UpdateNews::UpdateNews(QObject* parent) : QObject(parent) {}

UpdateNews::~UpdateNews() {
    if (worker.joinable()) worker.join();
}

void UpdateNews::check() {
    if (worker.joinable()) worker.join();
    worker = std::thread([this] {
        UpdateChecker checker;
        checker.updateStats();
        const QString version =
            checker.isUpdateAvailable() ? checker.getVersion().value_or(QString()) : QString();
        // Queued: a news object that is gone by then drops the answer with its events.
        QMetaObject::invokeMethod(
            this, [this, version] { emit checked(version); }, Qt::QueuedConnection);
    });
}
