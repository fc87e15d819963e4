#include "main/SyncInvoker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <atomic>
#include <optional>
#include <utility>

#include "convert/ConversionPool.h"
#include "convert/ConvertedCache.h"
#include "convert/SourceFacts.h"
#include "environment/DevicePort.h"
#include "environment/Environment.h"
#include "environment/PairingFolder.h"
#include "link/WifiTransfer.h"
#include "main/SyncStatusCallbackImpl.h"
#include "media/CMediaException.h"
#include "media/Synchronizer.h"

Q_LOGGING_CATEGORY(lcInvoker, "quillory.sync")

namespace {

// What the rule needs to know of a source, read only when it can matter: a lossless format is
// told by its extension, and a lossy file is read only when lossy files may be converted.
std::optional<SourceFacts> factsFor(const QFileInfo& source, const ConversionRule& rule) {
    static const QStringList kLossless{QStringLiteral("flac"), QStringLiteral("wav"),
                                       QStringLiteral("aif"),  QStringLiteral("aiff"),
                                       QStringLiteral("wv"),   QStringLiteral("ape"),
                                       QStringLiteral("tta")};
    const QString extension = source.suffix().toLower();
    if (kLossless.contains(extension)) {
        SourceFacts facts;
        facts.lossless = true;
        return facts;
    }
    // An .m4a holds AAC or ALAC.
    const bool mayBeLossless = extension == QLatin1String("m4a");
    if (!mayBeLossless && rule.mode != ConversionRule::Mode::LosslessAndLossyAbove) {
        return std::nullopt;
    }
    return SourceFacts::of(source.filePath());
}

// Marks the records the rule converts and returns their jobs by record; empty when none is
// converted. A record's conversion names the rule and the state of its source, so that a source
// that changes is converted and sent again.
std::vector<std::optional<ConversionPool::Job>> markConversions(
    std::vector<itunesinfo::ITunesMediaFile>& records, const ConversionRule& rule) {
    std::vector<std::optional<ConversionPool::Job>> jobs;
    if (rule.mode == ConversionRule::Mode::Off) return jobs;
    jobs.resize(records.size());
    bool any = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QFileInfo source(QString::fromStdString(records[i].getLocation()));
        if (!source.isFile()) continue;
        const std::optional<SourceFacts> facts = factsFor(source, rule);
        if (!facts || !rule.applies(*facts)) continue;
        const QString conversion = QStringLiteral("%1@%2-%3")
                                       .arg(rule.id())
                                       .arg(source.size())
                                       .arg(source.lastModified().toMSecsSinceEpoch());
        records[i].convertTo(conversion.toStdString(), rule.extension().toStdString());
        jobs[i] = ConversionPool::Job{source.filePath(), rule};
        any = true;
    }
    if (!any) jobs.clear();
    return jobs;
}

}  // namespace

SyncInvoker::SyncInvoker(int& cancelFlag) : cancelFlag(cancelFlag) {}

SyncResult SyncInvoker::sync(const ServerConnectInfo& device, const QStringList& playlists,
                             QList<LibraryTrack> tracks, const QList<QStringList>& entries,
                             const Progress& progress) {
    SyncResult result;
    const uint64_t port = device.getPort();
    if (port == 0 || port > 65535) {
        // The resolver would read 99999 as port 34463: another device app.
        result.error =
            SyncError{media::ErrorKind::Connect,
                      QStringLiteral("%1 is no port: %2").arg(port).arg(DevicePort::rule())};
        return result;
    }
    // A cancel that came before the engine runs stops it here: the engine would look at the
    // flag only once it sends a file, after deleting and replacing the playlists.
    if (std::atomic_ref<int>(cancelFlag).load(std::memory_order_relaxed) >= 1) {
        result.error = SyncError{media::ErrorKind::Cancelled,
                                 QStringLiteral("cancelled before anything was sent")};
        return result;
    }

    std::vector<std::string> names;
    std::vector<std::vector<std::string>> paths;
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        names.push_back(playlists[i].toStdString());
        if (entries.isEmpty()) continue;
        std::vector<std::string>& list = paths.emplace_back();
        for (const QString& path : entries.value(i)) list.push_back(path.toStdString());
    }
    std::vector<itunesinfo::ITunesMediaFile> records;
    records.reserve(static_cast<std::size_t>(tracks.size()));
    // Each record is emptied as soon as it is converted, so the two forms of a large library
    // are never held whole at the same time.
    for (LibraryTrack& track : tracks) {
        qCDebug(lcInvoker).noquote() << "Track" << track.description();
        std::vector<std::string> lists;
        for (const QString& name : track.playLists) lists.push_back(name.toStdString());
        records.emplace_back(track.artist.toStdString(), track.album.toStdString(),
                             track.filename.toStdString(), static_cast<int64_t>(track.size),
                             track.sourceFile.toStdString(), track.sourceArt.toStdString(),
                             std::move(lists));
        track = LibraryTrack();
    }
    tracks = {};

    Environment& environment = Environment::sharedEnv();
    // A cache deleted since start-up comes back from the template (an existing one stays).
    Environment::install(environment.workingDir(), environment.databaseFile());
    const std::string workingDir = environment.workingDir().toStdString();
    // The sync identifies the device by its own handshake: the phone may have changed since
    // this description was taken.
    WifiTransfer transfer(&cancelFlag);
    transfer.setHost(device.getHost());
    transfer.setPort(std::to_string(port));
    transfer.setPairingFolder(PairingFolder::path().toStdString());
    std::vector<std::optional<ConversionPool::Job>> jobs = markConversions(records, conversion);
    Synchronizer synchronizer(transfer, std::move(records), names, workingDir);
    // The pool's threads stop, and its pins go, before the cache it uses.
    std::optional<ConvertedCache> convertedCache;
    std::optional<ConversionPool> pool;
    if (!jobs.empty()) {
        convertedCache.emplace(convertedCacheBytes > 0 ? convertedCacheBytes
                                                       : ConvertedCache::kDefaultMaxBytes);
        pool.emplace(std::move(jobs), *convertedCache, cancelFlag);
        synchronizer.setConverter(&*pool);
    }
    Synchronizer::Options options;
    options.pipelining = pipelining;
    options.resendArt = resendArt;
    options.forgetDevice = forgetDevice;
    synchronizer.setOptions(options);
    if (!entries.isEmpty()) synchronizer.setPlaylistEntries(std::move(paths));
    SyncStatusCallbackImpl callback(
        [&progress](int percent, const QString& message) {
            if (progress) progress(percent, message);
        },
        filesProgress);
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
            result.wouldSendBytes = static_cast<qint64>(preview.sendBytes);
            for (const auto& [path, bytes] : preview.converted) {
                result.wouldConvert.append({QString::fromStdString(path), qint64(bytes)});
            }
            result.summary.present = preview.present;
            result.summary.skipped = preview.skipped;
            result.summary.missing = preview.missing;
            return result;
        }
        qCInfo(lcInvoker) << "Going to sync now";
        synchronizer.sync(&callback);
        for (const std::string& file : synchronizer.getDeclinedFiles()) {
            result.declinedFiles << QString::fromStdString(file);
        }
        for (const std::string& failure : synchronizer.getConversionFailures()) {
            result.unconverted << QString::fromStdString(failure);
        }
        takeSummary();
    } catch (const media::CMediaException& error) {
        result.error = SyncError::of(error);
        qCWarning(lcInvoker).noquote()
            << "The sync failed:" << result.error->code() << result.error->message;
        takeSummary();
    }
    return result;
}
