#include "media/Synchronizer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "media/CMediaException.h"
#include "media/DeviceLock.h"
#include "media/DevicePath.h"
#include "media/MediaCache.h"
#include "media/PlaylistWriter.h"
#include "media/RemovalJournal.h"
#include "media/SyncPlan.h"
#include "util/FilesIO.h"
#include "util/Logger.h"
#include "util/Utils.h"

using fileutils::FilesIO;
using itunesinfo::ITunesMediaFile;
using media::DevicePath;
using media::SyncPlan;
using Local = media::SyncPlan::Local;
using Entry = media::RemovalJournal::Entry;

namespace {
const char* const kTag = "Synchronizer";
const char* const kJournalFile = "pending-removals.json";

Local localState(const std::string& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Local::Missing : Local::Unreadable;
    }
    // An empty file is no track: it is never sent.
    return S_ISREG(info.st_mode) && info.st_size > 0 && ::access(location.c_str(), R_OK) == 0
               ? Local::Readable
               : Local::Unreadable;
}

// The outermost folder of the path that is gone: the folder whose parent exists. The file
// itself when only the file is gone.
std::string missingPart(const std::string& location) {
    std::filesystem::path missing(location);
    std::error_code error;
    for (std::filesystem::path parent = missing.parent_path();
         !parent.empty() && parent != missing && !std::filesystem::exists(parent, error);
         parent = parent.parent_path()) {
        missing = parent;
    }
    return missing.string();
}

// A private folder for one sync's playlist files, removed with them when the sync is done:
// two syncs at once never write or send each other's files.
class ScratchFolder {
  public:
    ScratchFolder() {
        const char* const tmp = std::getenv("TMPDIR");
        const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        std::string pattern = parent + "/quillory-playlists-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw media::CMediaException("cannot make a folder for the playlists in " + parent +
                                         ": " + std::strerror(errno));
        }
        folder = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return folder; }

  private:
    std::string folder;
};

int percentOf(std::size_t done, std::size_t count) {
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(count) * 100.0);
}

}  // namespace

Synchronizer::Synchronizer(media::IWifiMediaTransfer& transfer,
                           std::vector<ITunesMediaFile> mediaFiles,
                           std::vector<std::string> playlists, std::string workingDir)
    : transfer(transfer),
      mediaFiles(std::move(mediaFiles)),
      playlists(std::move(playlists)),
      workingDir(std::move(workingDir) + "/") {}

Synchronizer::~Synchronizer() = default;

void Synchronizer::setPlaylistEntries(std::vector<std::vector<std::string>> entries) {
    playlistEntries = std::move(entries);
}

// One file on its way to the device.
struct Synchronizer::Sending {
    const SyncPlan::Art* art = nullptr;  // the album's art, or null for a track
    std::size_t track = 0;               // index into mediaFiles
    std::string location;
    DevicePath path;
    bool isNew = false;  // without a cache row: journalled until it has one
    std::string name;    // as the declined files name it
    int64_t convertedSize = 0;  // of a track's converted file
};

// What one sync carries from step to step. The plan lives here, never in the cache, so that
// syncs to other devices at the same time cannot disturb it.
struct Synchronizer::Run {
    explicit Run(SyncStatusCallback* callback) : callback(callback) {}

    SyncStatusCallback* callback;
    std::size_t window = 1;  // requests that may await their replies
    int progress = 0;
    MediaCache cache;
    std::optional<media::DeviceLock> lock;  // held from the handshake to the end
    std::optional<media::RemovalJournal> journal;
    std::optional<ScratchFolder> playlistFolder;
    std::optional<media::PlaylistWriter> writer;  // written before the device changes
    ServerConnectInfo device;                     // as the handshake described it
    std::string deviceId;
    std::vector<Local> local;  // per track of mediaFiles
    std::optional<SyncPlan> plan;

    // Deletions sent that the device has not yet answered a command after.
    std::vector<Entry> unconfirmedDeletes;
    std::size_t lastId = 0;
    std::map<std::size_t, Sending> inFlight;  // offered files by request number
    std::optional<std::size_t> accepted;      // the offer answered "ok", before its bytes
    // Files the device has stored whose cache rows are not written yet: a row waits until the
    // next file's bytes are in the socket, so that the link never idles on the cache; the
    // journal covers a new file until its row is written.
    std::vector<Sending> stored;
    std::vector<Entry> settled;  // journalled files whose rows are written
    SyncStatusCallback::Files files;  // how far the sending is
};

void Synchronizer::sync(SyncStatusCallback* callback) {
    declinedFiles.clear();
    conversionFailures.clear();
    summary = Summary();
    Run run(callback);
    checkLocalFiles(run);
    makePlan(run, openDevice(run, true));
    // Written before anything changes on the device: a playlist that cannot be written stops
    // the sync while the device still has its old one.
    writePlaylists(run);
    askDevice(run, true);
    // Only with the working connection open: a sync that cannot connect leaves the journal as
    // it found it.
    run.journal->remove(run.deviceId, run.plan->settled());
    deleteUnwanted(run);
    sendPlaylists(run);
    sendFiles(run);
    transfer.free();
    run.cache.free();
    Logger::log(kTag, "Finished syncing..");
}

Synchronizer::Preview Synchronizer::preview(SyncStatusCallback* callback) {
    summary = Summary();
    Run run(callback);
    checkLocalFiles(run);
    makePlan(run, openDevice(run, false));
    askDevice(run, false);
    transfer.free();
    const SyncPlan& plan = *run.plan;
    Preview result;
    result.send = plan.sendList();
    result.remove = plan.removeList();
    result.sendBytes = plan.sendBytes([this](std::size_t i) { return sendSize(i); });
    for (std::size_t i = 0; i < mediaFiles.size(); ++i) {
        if (plan.action(i) != SyncPlan::Action::Send || mediaFiles[i].getConversion().empty()) {
            continue;
        }
        result.converted.emplace_back(plan.pathOf(i).joined(), sendSize(i));
    }
    result.present = plan.count(SyncPlan::Action::Present);
    result.skipped = plan.count(SyncPlan::Action::Skip);
    result.missing = plan.missingLocally();
    return result;
}

void Synchronizer::checkLocalFiles(Run& run) {
    run.local.reserve(mediaFiles.size());
    std::map<std::string, int> gone;  // the missing part of each missing track's path
    int missing = 0;
    for (const ITunesMediaFile& track : mediaFiles) {
        run.local.push_back(localState(track.getLocation()));
        if (run.local.back() != Local::Missing) continue;
        ++missing;
        ++gone[missingPart(track.getLocation())];
    }
    if (missing == 0 || static_cast<double>(missing) <=
                            options.missingLimit * static_cast<double>(mediaFiles.size())) {
        return;
    }
    // A music drive that is not mounted: the tracks are still wanted, and a sync would only
    // leave the device without what it cannot send.
    const auto most = std::max_element(
        gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::string message =
        std::to_string(missing) + " of " + std::to_string(mediaFiles.size()) +
        " tracks have no file on this computer; " + most->first + " is missing";
    Logger::log(kTag, "Refusing to sync: " + message, Logger::Level::Error);
    throw media::CMissingMusicException(message);
}

bool Synchronizer::openDevice(Run& run, bool lock) {
    Logger::log(kTag, "Connecting to database");
    run.callback->onSyncStatus(0, "Connecting to database..");
    run.cache.init(workingDir + "db.s3db");
    // A cache without its tables fails here, before the device is asked anything.
    run.cache.upgrade();

    run.callback->onSyncStatus(0, "Connecting to android device..");
    // A device app serves one client at a time, and a newcomer may take over a client that
    // stays silent: this connection only identifies the device, and is closed while the sync
    // plans (which takes seconds for a large library) so that another program, or a second
    // sync to be refused, is not kept waiting.
    transfer.init();
    run.device = transfer.getServerVersionInfo();
    transfer.free();
    // Device apps of protocol 1.0 all answer "unknown": told apart by where they were reached,
    // two such phones would share one cache and the second would be sent nothing.
    run.deviceId = run.device.compareProtocol("1.1") < 0
                       ? run.device.getDeviceId() + "@" + run.device.getHost() + ":" +
                             std::to_string(run.device.getPort())
                       : run.device.getDeviceId();
    // From here to the end nobody else syncs this device: its rows and journal are ours.
    if (lock) run.lock.emplace(workingDir, run.deviceId);
    run.journal.emplace(workingDir + kJournalFile);

    MediaCache& cache = run.cache;
    const bool exists = cache.containsDevice(run.deviceId);
    const bool moved =
        exists && cache.getDevice(run.deviceId).syncLocation != run.device.getSyncLocation();
    const bool fresh = moved || options.forgetDevice;
    if (!lock) return !fresh;
    if (moved) {
        // The journal's files lie in the old location, which this sync leaves alone.
        Logger::log(kTag, "New Sync location seen, clearing cache");
        cache.removeDevice(run.deviceId);
    } else if (options.forgetDevice) {
        Logger::log(kTag, "Forgetting what the device holds: everything is sent again");
    }
    if (fresh && exists) {
        cache.clearCache(run.deviceId);
        run.journal->clear(run.deviceId);
    }
    if (!exists || moved) {
        Logger::log(kTag, "Adding new device info");
        cache.insertDevice(run.deviceId, run.device.getName(), run.device.getVersion(),
                           run.device.getSyncLocation(), run.device.getExtra());
    }
    return !fresh;
}

void Synchronizer::makePlan(Run& run, bool known) {
    run.callback->onSyncStatus(0, "Checking pre-synced files");
    run.window = options.pipelining ? std::max<std::size_t>(1, options.window) : 1;
    run.plan.emplace(mediaFiles, run.local);
    SyncPlan& plan = *run.plan;
    if (known) {
        plan.place(run.cache.getFiles(run.deviceId), run.cache.getArts(run.deviceId));
        plan.readJournal(run.journal->entries(run.deviceId));
    } else {
        plan.place({}, {});
    }
    if (options.resendArt) {
        plan.chooseArt(nullptr);
    } else {
        run.cache.ensureArtDigests();
        plan.chooseArt([&run](const std::string& artist, const std::string& album) {
            return run.cache.getArtDigest(run.deviceId, artist, album);
        });
    }
}

void Synchronizer::askDevice(Run& run, bool refresh) {
    run.callback->onSyncStatus(0, "Connecting to device");
    transfer.init();
    summary.checked = transfer.getServerVersionInfo().compareProtocol("2.0") >= 0;
    if (!summary.checked) {
        run.plan->answer({});
        return;
    }
    const std::vector<SyncPlan::Question>& questions = run.plan->questions();
    std::vector<std::string> answers(questions.size());
    const auto readOne = [&] {
        const media::IMediaTransfer::Reply reply = transfer.readReply();
        if (reply.status == media::IMediaTransfer::Reply::Status::Refused) {
            throw media::CMediaRefusedException(questions.at(reply.id).location + ": " +
                                                reply.text);
        }
        answers.at(reply.id) = reply.text;
    };
    for (std::size_t q = 0; q < questions.size(); ++q) {
        while (transfer.pending() >= run.window) readOne();
        const DevicePath& path = questions[q].path;
        transfer.sendCheck(q, questions[q].size, path.artist, path.album, path.file,
                           refresh && !questions[q].art);
    }
    while (transfer.pending() > 0) readOne();
    run.plan->answer(answers);
}

void Synchronizer::writePlaylists(Run& run) {
    Logger::log(kTag, "Writing new playlists");
    const SyncPlan& plan = *run.plan;
    run.playlistFolder.emplace();
    run.writer.emplace(playlists, run.device.getSyncLocation(), run.playlistFolder->path() + "/");
    media::PlaylistWriter& writer = *run.writer;
    // Each playlist lists the tracks the device holds or is about to be sent, in its own order
    // when the program gave it.
    if (!playlistEntries.empty()) {
        std::unordered_map<std::string, std::size_t> byLocation;
        for (std::size_t i = mediaFiles.size(); i-- > 0;) {
            byLocation[mediaFiles[i].getLocation()] = i;
        }
        for (std::size_t p = 0; p < playlists.size() && p < playlistEntries.size(); ++p) {
            for (const std::string& location : playlistEntries[p]) {
                const auto found = byLocation.find(location);
                if (found == byLocation.end() || !plan.listed(found->second)) continue;
                writer.addEntry(playlists[p], plan.pathOf(found->second).joined());
            }
        }
    } else {
        const std::set<std::string> names(playlists.begin(), playlists.end());
        for (std::size_t i = 0; i < mediaFiles.size(); ++i) {
            if (!plan.listed(i)) continue;
            for (const std::string& name : names) {
                if (mediaFiles[i].belongsToPlaylist(name)) {
                    writer.addEntry(name, plan.pathOf(i).joined());
                }
            }
        }
    }
    writer.writeInPlaylists();
}

void Synchronizer::deleteUnwanted(Run& run) {
    const SyncPlan& plan = *run.plan;
    media::RemovalJournal& journal = *run.journal;
    std::vector<Entry> deletes = plan.deleteAgain();
    for (const SyncPlan::FileRemoval& file : plan.fileRemovals()) {
        if (file.onDevice) deletes.push_back(file.path.entry());
    }
    for (const SyncPlan::ArtRemoval& art : plan.artRemovals()) {
        if (art.onDevice) deletes.push_back(art.path.entry());
    }
    if (deletes.empty() && plan.fileRemovals().empty() && plan.artRemovals().empty()) return;
    Logger::log(kTag, "Deleting " + std::to_string(deletes.size()) + " unwanted files");
    // Each deletion is journalled before its row goes, and the row goes before the "delete" is
    // sent: a crash in between leaves a journalled file, never a row for a deleted one.
    journal.add(run.deviceId, deletes);
    run.unconfirmedDeletes = deletes;
    for (const Entry& entry : plan.deleteAgain()) {
        const DevicePath path = DevicePath::of(entry);
        transfer.remove(path.artist, path.album, path.file);
    }
    for (const SyncPlan::FileRemoval& file : plan.fileRemovals()) {
        run.cache.removeFileRow(file.rowId);
        if (!file.onDevice) continue;
        transfer.remove(file.path.artist, file.path.album, file.path.file);
        ++summary.deleted;
    }
    for (const SyncPlan::ArtRemoval& art : plan.artRemovals()) {
        run.cache.removeArt(run.deviceId, art.row.getArtist(), art.row.getAlbum());
        if (art.onDevice) transfer.remove(art.path.artist, art.path.album, art.path.file);
    }
}

void Synchronizer::sendPlaylists(Run& run) {
    Logger::log(kTag, "Replacing the device's playlists");
    transfer.removePlaylists();
    for (const std::string& path : run.writer->getAbsolutePlaylistNames()) {
        if (!FilesIO::fileExist(path)) {
            Logger::log(kTag, "Playlist does not exist: " + path, Logger::Level::Error);
            continue;
        }
        const std::string name = FilesIO::getFileName(path);
        run.callback->onSyncStatus(run.progress, name);
        transfer.syncPlaylist(path, name);
        confirmRemovals(run);
    }
    run.writer.reset();
    run.playlistFolder.reset();
}

void Synchronizer::sendFiles(Run& run) {
    Logger::log(kTag, "Sending the files the device lacks");
    const SyncPlan& plan = *run.plan;
    // Every new file is journalled before the first is offered, in one write: an entry for a
    // file not sent after all only makes the next sync delete a file the device lacks, or send
    // one it wants. Entries are forgotten together at the end, once their rows are written;
    // until then a row already tells the next sync the file is there.
    run.journal->add(run.deviceId, plan.newFiles());
    run.files.tracksToSend = plan.count(SyncPlan::Action::Send);
    run.files.bytesToSend =
        static_cast<std::int64_t>(plan.sendBytes([this](std::size_t i) { return sendSize(i); }));
    // Conversion runs ahead of the sender, in the order the tracks are sent.
    std::vector<std::size_t> converting;
    for (std::size_t i = 0; i < mediaFiles.size(); ++i) {
        if (plan.action(i) == SyncPlan::Action::Send && !mediaFiles[i].getConversion().empty()) {
            converting.push_back(i);
        }
    }
    if (!converting.empty()) {
        if (converter == nullptr) throw media::CMediaException("no converter for the tracks");
        converter->start(std::move(converting));
    }
    try {
        for (std::size_t i = 0; i < mediaFiles.size(); ++i) {
            const ITunesMediaFile& track = mediaFiles[i];
            report(run, i, track.getFileName());
            const SyncPlan::Action action = plan.action(i);
            if (run.local[i] == Local::Missing) {
                Logger::log(kTag, "Missing locally: " + track.getLocation(), Logger::Level::Debug);
                ++summary.missing;
            }
            if (action == SyncPlan::Action::Skip) {
                Logger::log(kTag, "Failed to read media file : " + track.getLocation(),
                            Logger::Level::Error);
                ++summary.skipped;
            }
            if (action == SyncPlan::Action::Present) ++summary.present;
            if (action == SyncPlan::Action::Send) sendTrack(run, i);
            const SyncPlan::Art* art = plan.artAfter(i);
            if (art == nullptr || !art->send) continue;
            run.callback->onSyncStatus(run.progress, "Syncing art :" + track.getAlbum());
            offer(run, {art, i, art->location, art->path, !art->known, art->path.joined()});
        }
        while (transfer.pending() > 0) settleReply(run);
    } catch (...) {
        // What the device stored before the failure is on it whatever becomes of the rest.
        record(run);
        throw;
    }
    record(run);
    run.journal->remove(run.deviceId, run.settled);
}

uint64_t Synchronizer::sendSize(std::size_t track) const {
    const ITunesMediaFile& file = mediaFiles[track];
    if (!file.getConversion().empty() && converter != nullptr) {
        return converter->expectedSize(track);
    }
    return static_cast<uint64_t>(std::max(0L, Utils::getFileSize(file.getLocation())));
}

void Synchronizer::sendTrack(Run& run, std::size_t i) {
    const ITunesMediaFile& track = mediaFiles[i];
    const SyncPlan& plan = *run.plan;
    Sending item{nullptr, i, track.getLocation(), plan.pathOf(i), !plan.hasRow(i),
                 track.getArtist() + "/" + track.getAlbum() + "/" + track.getFileName()};
    if (track.getConversion().empty()) {
        offer(run, std::move(item));
        return;
    }
    const std::int64_t expected = static_cast<std::int64_t>(converter->expectedSize(i));
    media::ITrackConverter::Ready made;
    try {
        made = converter->take(i);
    } catch (const media::CCancelException&) {
        // Stopped between files: the replies awaited still tell which files the device stored,
        // so that their rows are written and the next sync does not send them again.
        while (transfer.pending() > 0) settleReply(run);
        throw;
    }
    if (made.location.empty()) {
        Logger::log(kTag, "Cannot convert: " + made.error, Logger::Level::Error);
        conversionFailures.push_back(made.error);
        ++summary.skipped;
        ++run.files.tracksDone;
        run.files.bytesToSend -= expected;
        run.callback->onFiles(run.files);
        converter->release(i);
        return;
    }
    // The estimate gives way to the made file's size.
    item.convertedSize = std::max(0L, Utils::getFileSize(made.location));
    run.files.bytesToSend += item.convertedSize - expected;
    item.location = made.location;
    offer(run, std::move(item));
    converter->release(i);
}

void Synchronizer::offer(Run& run, Sending item) {
    const ITunesMediaFile& track = mediaFiles[item.track];
    run.files.artist = item.art != nullptr ? item.art->artist : track.getArtist();
    run.files.album = item.art != nullptr ? item.art->album : track.getAlbum();
    if (item.art == nullptr && !FilesIO::isValidAccessibleFile(item.location)) {
        Logger::log(kTag, "Failed to read media file : " + item.location, Logger::Level::Error);
        ++summary.skipped;
        ++run.files.tracksDone;
        run.files.bytesToSend -= std::max(0L, Utils::getFileSize(item.location));
        run.callback->onFiles(run.files);
        return;
    }
    run.callback->onFiles(run.files);
    while (transfer.pending() >= run.window) settleReply(run);
    const std::size_t id = ++run.lastId;
    transfer.sendOffer(id, item.art != nullptr, item.location, item.path.artist, item.path.album,
                       item.path.file);
    run.inFlight.emplace(id, std::move(item));
    // The bytes wait for the offer's answer, the newest reply awaited.
    while (transfer.pending() > 0) settleReply(run);
    if (run.accepted != id) return;
    run.accepted.reset();
    const std::int64_t size = std::max(0L, Utils::getFileSize(run.inFlight.at(id).location));
    transfer.sendBytes(id);
    run.files.bytesDone += size;
    if (run.inFlight.at(id).art == nullptr) ++run.files.tracksDone;
    run.callback->onFiles(run.files);
    record(run);
}

void Synchronizer::settleReply(Run& run) {
    using Reply = media::IMediaTransfer::Reply;
    const Reply reply = transfer.readReply();
    confirmRemovals(run);
    const auto found = run.inFlight.find(reply.id);
    if (found == run.inFlight.end()) {
        throw media::CMediaException("a reply to an unknown request " + std::to_string(reply.id));
    }
    if (reply.status == Reply::Status::Refused) {
        // A refusal says why but not of what: the user needs the file to act on it.
        throw media::CMediaRefusedException(found->second.location + ": " + reply.text);
    }
    if (reply.status == Reply::Status::Declined) {
        // Neither stored nor refused: without a cache row the next sync offers it again.
        Logger::log(kTag, "The device declined " + found->second.name);
        declinedFiles.push_back(found->second.name);
        if (found->second.art == nullptr) ++summary.declined;
        // Declined before its bytes went: counted as handled, its bytes as not to be sent.
        if (reply.request == media::IMediaTransfer::Request::Offer) {
            if (found->second.art == nullptr) ++run.files.tracksDone;
            run.files.bytesToSend -= std::max(0L, Utils::getFileSize(found->second.location));
        }
        run.callback->onFiles(run.files);
        run.inFlight.erase(found);
        return;
    }
    if (reply.request == media::IMediaTransfer::Request::Offer) {
        run.accepted = reply.id;
        return;
    }
    if (found->second.art == nullptr) ++summary.sent;
    run.stored.push_back(std::move(found->second));
    run.inFlight.erase(found);
}

void Synchronizer::record(Run& run) {
    for (const Sending& done : run.stored) {
        if (done.art != nullptr) {
            const SyncPlan::Art& art = *done.art;
            if (done.isNew) run.cache.insertArt(run.deviceId, art.artist, art.album);
            if (!options.resendArt) {
                run.cache.setArtDigest(run.deviceId, art.artist, art.album, art.digest);
            }
        } else if (done.isNew) {
            const ITunesMediaFile& track = mediaFiles[done.track];
            run.cache.insertFile(run.deviceId, track.getArtist(), track.getAlbum(),
                                 track.getFileName(), track.getLocation(), done.path.joined(),
                                 track.getConversion(), done.convertedSize);
        } else if (!mediaFiles[done.track].getConversion().empty()) {
            // Made again for a device that had lost it: the size the device now holds.
            run.cache.setDeviceSize(run.plan->rowOf(done.track), done.convertedSize);
        }
        if (done.isNew) run.settled.push_back(done.path.entry());
    }
    run.stored.clear();
}

void Synchronizer::confirmRemovals(Run& run) {
    // The device answered a command sent after the deletions, so it has read them all.
    if (run.unconfirmedDeletes.empty()) return;
    run.journal->remove(run.deviceId, run.unconfirmedDeletes);
    run.unconfirmedDeletes.clear();
}

void Synchronizer::report(Run& run, std::size_t track, const std::string& message) {
    run.progress = percentOf(track + 1, mediaFiles.size());
    run.callback->onSyncStatus(run.progress, message);
}
