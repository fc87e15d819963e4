#include "main/SyncInvoker.h"

#include <QLoggingCategory>
#include <QSettings>
#include <atomic>
#include <utility>

#include "environment/DevicePort.h"
#include "environment/Environment.h"
#include "link/WifiTransfer.h"
#include "main/SyncStatusCallbackImpl.h"
#include "media/CMediaException.h"
#include "media/Synchronizer.h"

Q_LOGGING_CATEGORY(lcInvoker, "quillory.sync")

SyncInvoker::SyncInvoker(NotificationCenter& center) : center(center) {}

quint64 SyncInvoker::portNumber(const QString& port) {
    return DevicePort::parse(port).value_or(0);
}

void SyncInvoker::cancelSync() {
    std::atomic_ref<int>(cancel).store(1, std::memory_order_relaxed);
}

void SyncInvoker::syncStatusUpdate(const QString& message, int percent) {
    fireNotification(
        {QStringLiteral("update"), this,
         QVariantMap{{QStringLiteral("percent"), percent}, {QStringLiteral("message"), message}}});
}

void SyncInvoker::fireNotification(const Notification& notification) {
    center.post(notification);
}

SyncResult SyncInvoker::sync(const QString& host, const QString& port, const QStringList& playlists,
                             QList<ITunesMediaFileObc> mediaFiles,
                             const QMap<QString, QString>& serverInfo,
                             const QList<QStringList>& playlistEntries) {
    SyncResult result;
    const bool forget = std::exchange(forgetDevice, false);
    const quint64 portValue = portNumber(port);
    if (portValue == 0) {
        // The resolver would read "99999" as port 34463 and "http" as 80: another device app.
        result.result = QStringLiteral("exception");
        result.exceptionDetails = QMap<QString, QString>{
            {QStringLiteral("type"), QStringLiteral("error_connect")},
            {QStringLiteral("message"),
             QStringLiteral("%1 is no port: %2").arg(port, DevicePort::rule())}};
        return result;
    }
    qCInfo(lcInvoker) << "Converitng playlists to CPP";
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> entries;
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        if (playlists[i].isNull()) {
            qCInfo(lcInvoker) << "nil encountered in the playlist array";
            continue;
        }
        names.push_back(playlists[i].toStdString());
        if (playlistEntries.isEmpty()) continue;
        std::vector<std::string>& paths = entries.emplace_back();
        for (const QString& path : playlistEntries.value(i)) paths.push_back(path.toStdString());
    }

    qCInfo(lcInvoker) << "Building media files OBJC->CPP";
    std::vector<itunesinfo::ITunesMediaFile> tracks;
    tracks.reserve(static_cast<std::size_t>(mediaFiles.size()));
    // Each record is emptied as soon as it is converted, so the two forms of a large library
    // are never held whole at the same time.
    for (ITunesMediaFileObc& file : mediaFiles) {
        qCDebug(lcInvoker).noquote() << "Converting MediaFileOBJC:" << file.description();
        std::vector<std::string> lists;
        for (const QString& name : file.playLists) {
            if (name.isNull()) {
                qCInfo(lcInvoker) << "pointing playlist has nil item";
                continue;
            }
            lists.push_back(name.toStdString());
        }
        tracks.emplace_back(file.artist.toStdString(), file.album.toStdString(),
                            file.filename.toStdString(), static_cast<int64_t>(file.size),
                            file.sourceFile.toStdString(), file.sourceArt.toStdString(),
                            std::move(lists));
        file = ITunesMediaFileObc();
    }
    mediaFiles = {};

    qCInfo(lcInvoker) << "Building server info OBJC->CPP";
    Environment& environment = Environment::sharedEnv();
    // A cache deleted since start-up comes back from the template (an existing one stays).
    Environment::install(environment.workingDir(), environment.databaseFile());
    const std::string workingDir = environment.workingDir().toStdString();
    qCInfo(lcInvoker) << "ServerInfo is" << serverInfo;

    std::atomic_ref<int>(cancel).store(0, std::memory_order_relaxed);
    {
        WifiTransfer transfer(&cancel);
        transfer.setHost(host.toStdString());
        transfer.setPort(std::to_string(portValue));
        Synchronizer synchronizer(transfer, std::move(tracks), names, workingDir);
        Synchronizer::Options options;
        const bool fast =
            fastSync.value_or(QSettings().value(QStringLiteral("fastsync"), true).toBool());
        options.pipelining = fast;
        options.resendArt = !fast;
        options.forgetDevice = forget;
        synchronizer.setOptions(options);
        if (!playlistEntries.isEmpty()) synchronizer.setPlaylistEntries(std::move(entries));
        qCInfo(lcInvoker) << "Going to sync now";
        SyncStatusCallbackImpl callback(*this);
        // The counts hold the work done so far when the sync throws, so they are taken either way.
        auto takeSummary = [&] {
            const Synchronizer::Summary& done = synchronizer.getSummary();
            result.summary = {done.sent,     done.deleted, done.present, done.skipped,
                              done.declined, done.missing, done.checked};
        };
        try {
            if (dryRun) {
                const Synchronizer::Preview preview = synchronizer.preview(&callback);
                for (const std::string& file : preview.send) {
                    result.wouldSend << QString::fromStdString(file);
                }
                for (const std::string& file : preview.remove) {
                    result.wouldDelete << QString::fromStdString(file);
                }
                result.summary.present = preview.present;
                result.summary.skipped = preview.skipped;
                result.summary.missing = preview.missing;
                result.result = QStringLiteral("success");
                return result;
            }
            synchronizer.sync(&callback);
            result.result = QStringLiteral("success");
            for (const std::string& file : synchronizer.getDeclinedFiles()) {
                result.declinedFiles << QString::fromStdString(file);
            }
            result.exceptionDetails.reset();
            takeSummary();
        } catch (const media::CMediaException& error) {
            const QString type = QString::fromUtf8(error.what());
            const QString message = QString::fromStdString(error.message);
            qCWarning(lcInvoker).noquote() << "MediaException occured while syncing type" << type
                                           << ", description" << message;
            result.exceptionDetails = QMap<QString, QString>{{QStringLiteral("type"), type},
                                                             {QStringLiteral("message"), message}};
            result.result = QStringLiteral("exception");
            takeSummary();
        }
    }
    return result;
}
