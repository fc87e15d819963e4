#include "media/Synchronizer.h"

#include <stdlib.h>
#include <sys/stat.h>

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
#include "media/DeviceNames.h"
#include "media/MediaCache.h"
#include "media/PlaylistWriter.h"
#include "media/RemovalJournal.h"
#include "util/FilesIO.h"
#include "util/Logger.h"
#include "util/Utils.h"

using fileutils::FilesIO;
using itunesinfo::ITunesMediaFile;
using media::DeviceNames;
using media::MediaFile;
using Entry = media::RemovalJournal::Entry;

namespace {
const char* const kTag = "Synchronizer";
const char* const kArtFileName = "AlbumArt.jpg";
const char* const kJournalFile = "pending-removals.json";

// What this computer has of a track's file.
enum class Local { Readable, Unreadable, Missing };

Local localState(const std::string& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Local::Missing : Local::Unreadable;
    }
    // An empty file is no track: it is never sent, as the send-time check says too.
    return S_ISREG(info.st_mode) && info.st_size > 0 ? Local::Readable : Local::Unreadable;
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

// Where a track lives on the device: artist folder / album folder / file name.
struct DevicePath {
    std::string artist;
    std::string album;
    std::string file;

    std::string joined() const { return artist + "/" + album + "/" + file; }
    // The key under which the device's storage knows the file and the album's folder.
    std::string key() const { return DeviceNames::key(joined()); }
    std::string folderKey() const { return DeviceNames::key(artist + "/" + album); }

    // The path as the cache keeps it: folder names hold no "/", so the first two are the cuts.
    static DevicePath parse(const std::string& joined) {
        const std::size_t first = joined.find('/');
        const std::size_t second = first == std::string::npos ? first : joined.find('/', first + 1);
        if (second == std::string::npos) return {"", "", joined};
        return {joined.substr(0, first), joined.substr(first + 1, second - first - 1),
                joined.substr(second + 1)};
    }
    // Where a journal entry's file lies; older journals hold the library's names.
    static DevicePath of(const Entry& entry) {
        return {DeviceNames::folder(entry.artist), DeviceNames::folder(entry.album),
                entry.fileName};
    }
};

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

// A refusal says why but not of what: the user needs the file to act on it.
[[noreturn]] void refusedFile(const media::CMediaRefusedException& error, const std::string& file) {
    throw media::CMediaRefusedException(file + ": " + error.message);
}

int percentOf(std::size_t done, std::size_t count) {
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(count) * 100.0);
}

}  // namespace

Synchronizer::Synchronizer(media::IWifiMediaTransfer& transfer, ServerConnectInfo& serverInfo,
                           std::vector<ITunesMediaFile> mediaFiles,
                           std::vector<ITunesMediaFile> otherMediaFiles,
                           std::vector<std::string> playlists, std::string workingDir)
    : transfer(transfer),
      serverInfo(serverInfo),
      mediaFiles(std::move(mediaFiles)),
      otherMediaFiles(std::move(otherMediaFiles)),
      playlists(std::move(playlists)),
      workingDir(std::move(workingDir) + "/") {}

Synchronizer::~Synchronizer() = default;

void Synchronizer::setPlaylistEntries(std::vector<std::vector<std::string>> entries) {
    playlistEntries = std::move(entries);
}

// What one sync carries from phase to phase. The marks of the plan live here, never in the
// cache, so that syncs to other devices at the same time cannot disturb them.
struct Synchronizer::Run {
    explicit Run(SyncStatusCallback* callback) : callback(callback) {}

    SyncStatusCallback* callback;
    MediaCache cache;
    std::optional<media::DeviceLock> lock;         // held from the handshake to the end
    std::optional<media::RemovalJournal> journal;  // read once the device has answered
    std::optional<ScratchFolder> playlistFolder;
    std::optional<media::PlaylistWriter> writer;  // written before the device changes
    std::string deviceId;

    // Per track of mediaFiles, by index.
    std::vector<Local> local;
    std::vector<DevicePath> paths;    // on the device; empty for a track that will not be there
    std::vector<std::string> rowIds;  // the cache row of the file the device holds, or ""

    std::vector<MediaCache::FileRow> unwanted;  // rows no wanted track claims
    std::set<std::string> rowPaths;             // the device path of every row, as stored
    std::set<std::string> wantedPaths;    // keys of the paths of the tracks the playlists list
    std::set<std::string> wantedFolders;  // keys of their album folders
    std::set<std::string> keptFolders;    // keys of the album folders of tracks the cache lists

    std::set<std::string> knownArt;  // keys of the album folders whose art the cache lists
    struct UnwantedArt {
        media::MediaAlbum row;  // the names the row was stored under
        bool onDevice;          // the image is deleted too: no other row or kept album has it
    };
    std::vector<UnwantedArt> unwantedArt;

    std::vector<Entry> settled;      // journalled files the cache lists again
    std::vector<Entry> deleteAgain;  // journalled files without a row that no playlist wants
    // Deletions sent on the working connection that the device has not yet answered after.
    std::vector<Entry> unconfirmedDeletes;
    std::set<std::string> sentArts;  // album folders whose art this sync has handled

    // Whether the playlists list the track: the device holds it, or it is about to be sent.
    bool listed(std::size_t track) const {
        return !rowIds[track].empty() || local[track] == Local::Readable;
    }
};

void Synchronizer::sync(SyncStatusCallback* callback) {
    progress = 0;
    declinedFiles.clear();
    summary = Summary();
    Run run(callback);
    checkLocalFiles(run);
    plan(run);
    deleteUnwanted(run);
    sendPlaylists(run);
    sendMedia(run);
    transfer.free();
    run.cache.free();
    Logger::log(kTag, "Finished syncing..");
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

void Synchronizer::plan(Run& run) {
    Logger::log(kTag, "Connecting to database");
    run.callback->onSyncStatus(progress, "Connecting to database..");
    run.cache.init(workingDir + "db.s3db");
    // A cache without its tables fails here, before the device is asked anything.
    run.cache.upgrade();

    run.callback->onSyncStatus(progress, "Connecting to android device..");
    transfer.init();
    deviceInfo = &transfer.getServerVersionInfo();
    transfer.free();
    run.deviceId = identityOf(*deviceInfo);
    // From here to the end nobody else syncs this device: its rows and journal are ours.
    run.lock.emplace(workingDir, run.deviceId);
    run.journal.emplace(workingDir + kJournalFile);

    MediaCache& cache = run.cache;
    const std::string& deviceId = run.deviceId;
    bool newDevice = !cache.containsDevice(deviceId);
    if (!newDevice && cache.getDevice(deviceId).syncLocation != deviceInfo->getSyncLocation()) {
        Logger::log(kTag, "New Sync location seen, clearing cache");
        cache.clearCache(deviceId);
        cache.removeDevice(deviceId);
        // The journal's files lie in the old location, which this sync leaves alone.
        run.journal->clear(deviceId);
        newDevice = true;
    } else if (!newDevice && options.forgetDevice) {
        Logger::log(kTag, "Forgetting what the device holds: everything is sent again");
        cache.clearCache(deviceId);
        run.journal->clear(deviceId);
    }
    if (newDevice) {
        Logger::log(kTag, "Adding new device info");
        cache.insertDevice(deviceId, deviceInfo->getName(), deviceInfo->getVersion(),
                           deviceInfo->getSyncLocation(), deviceInfo->getExtra());
    }

    run.callback->onSyncStatus(progress, "Checking pre-synced files");
    placeTracks(run, true);
    placeArt(run, true);
    // Written before anything changes on the device: a playlist that cannot be written stops
    // the sync while the device still has its old one.
    writePlaylists(run);

    run.callback->onSyncStatus(progress, "Connecting to device");
    Logger::log(kTag, "initing media transfer");
    transfer.init();
    // Only with the working connection open: a sync that cannot connect leaves the journal as
    // it found it.
    readJournal(run);
    run.journal->remove(deviceId, run.settled);
}

std::string Synchronizer::identityOf(const ServerConnectInfo& device) const {
    // Device apps of protocol 1.0 all answer "unknown": told apart by where they were reached,
    // two such phones would share one cache and the second would be sent nothing.
    if (device.compareProtocol("1.1") < 0) {
        return device.getDeviceId() + "@" + serverInfo.getHost() + ":" +
               std::to_string(serverInfo.getPort());
    }
    return device.getDeviceId();
}

void Synchronizer::placeTracks(Run& run, bool known) {
    const std::size_t count = mediaFiles.size();
    run.paths.assign(count, {});
    run.rowIds.assign(count, {});
    std::vector<MediaCache::FileRow> rows;
    if (known) rows = run.cache.getFiles(run.deviceId);

    // Each row serves one track: the one with its names and location, else one with its names
    // (the music folder moved), else, for a track whose file is gone and whose names the
    // library may no longer know, the one with its location.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    std::unordered_map<std::string, std::vector<std::size_t>> byLocation;
    const auto nameOf = [](const std::string& artist, const std::string& album,
                           const std::string& file) { return artist + '\0' + album + '\0' + file; };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        byName[nameOf(rows[r].artist, rows[r].album, rows[r].fileName)].push_back(r);
        byLocation[rows[r].location].push_back(r);
        run.rowPaths.insert(rows[r].devicePath);
    }
    std::vector<char> claimed(rows.size(), 0);
    std::vector<std::size_t> rowOf(count, rows.size());
    const auto claim = [&](std::size_t i, const std::vector<std::size_t>* candidates,
                           bool sameLocation) {
        if (candidates == nullptr) return false;
        for (std::size_t r : *candidates) {
            if (claimed[r] != 0) continue;
            if (sameLocation && rows[r].location != mediaFiles[i].getLocation()) continue;
            claimed[r] = 1;
            rowOf[i] = r;
            return true;
        }
        return false;
    };
    const auto find = [](auto& map, const std::string& key) {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const ITunesMediaFile& track = mediaFiles[i];
        const auto* named =
            find(byName, nameOf(track.getArtist(), track.getAlbum(), track.getFileName()));
        if (claim(i, named, true) || claim(i, named, false)) continue;
        if (run.local[i] == Local::Missing) claim(i, find(byLocation, track.getLocation()), false);
    }

    // A path serves one track. Rows of older versions may share one (two untagged "01.mp3"
    // were both sent to unknown/unknown): the first track keeps it, the others go again under
    // a path of their own.
    for (std::size_t i = 0; i < count; ++i) {
        if (rowOf[i] == rows.size()) continue;
        const DevicePath path = DevicePath::parse(rows[rowOf[i]].devicePath);
        if (!run.wantedPaths.insert(path.key()).second) {
            claimed[rowOf[i]] = 0;
            rowOf[i] = rows.size();
            continue;
        }
        run.paths[i] = path;
        run.rowIds[i] = rows[rowOf[i]].rowId;
        run.keptFolders.insert(path.folderKey());
    }
    // The tracks to send get their paths in the order of their local files, so that the same
    // tracks get the same paths whatever the playlists' order; a path the storage would take
    // for one already used gets " (2)", " (3)" and so on.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i) {
        if (run.rowIds[i].empty() && run.local[i] == Local::Readable) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return mediaFiles[a].getLocation() < mediaFiles[b].getLocation();
    });
    for (std::size_t i : order) {
        const ITunesMediaFile& track = mediaFiles[i];
        const std::string file = DeviceNames::fileName(track.getFileName());
        DevicePath path{DeviceNames::folder(track.getArtist()),
                        DeviceNames::folder(track.getAlbum()), file};
        for (int n = 2; !run.wantedPaths.insert(path.key()).second; ++n) {
            path.file = DeviceNames::numbered(file, n);
        }
        run.paths[i] = std::move(path);
    }
    for (std::size_t i = 0; i < count; ++i) {
        mediaFiles[i].setStatus(run.rowIds[i].empty() ? MediaFile::STATUS_NEW
                                                      : MediaFile::STATUS_SYNCED);
        if (run.listed(i)) run.wantedFolders.insert(run.paths[i].folderKey());
    }

    Logger::log(kTag, "Calculating unwanted media files from cache..");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (claimed[r] == 0) run.unwanted.push_back(std::move(rows[r]));
    }
}

void Synchronizer::placeArt(Run& run, bool known) {
    if (!known) return;
    std::set<std::string> deleted;
    for (const media::MediaAlbum& row : run.cache.getArts(run.deviceId)) {
        const DevicePath folder{DeviceNames::folder(row.getArtist()),
                                DeviceNames::folder(row.getAlbum()), kArtFileName};
        const std::string key = folder.folderKey();
        // The art of albums that keep tracks stays; of several rows for one folder (albums
        // whose names clean alike), the first.
        if (run.keptFolders.count(key) != 0 && run.knownArt.insert(key).second) continue;
        const bool onDevice = run.keptFolders.count(key) == 0 && deleted.insert(key).second;
        run.unwantedArt.push_back({row, onDevice});
    }
}

void Synchronizer::readJournal(Run& run) {
    // Files an earlier sync left uncertain. One with a cache row is on the device (a row is
    // written only after the device took the file, and removed before its deletion is sent),
    // and the rows rule it from here. Of the rest, those no playlist wants are deleted again;
    // a wanted one has no row, so it is sent as a new track and settled with its row.
    for (const Entry& entry : run.journal->entries(run.deviceId)) {
        const DevicePath path = DevicePath::of(entry);
        const bool art = entry.fileName == kArtFileName;
        const bool hasRow = art ? run.knownArt.count(path.folderKey()) != 0
                                : run.rowPaths.count(path.joined()) != 0;
        const bool wanted = art ? run.wantedFolders.count(path.folderKey()) != 0
                                : run.wantedPaths.count(path.key()) != 0;
        if (hasRow) {
            run.settled.push_back(entry);
        } else if (!wanted) {
            run.deleteAgain.push_back(entry);
        }
    }
}

void Synchronizer::deleteUnwanted(Run& run) {
    MediaCache& cache = run.cache;
    media::RemovalJournal& journal = *run.journal;
    const std::string& deviceId = run.deviceId;
    Logger::log(kTag, "Deleting unwanted media files");
    // A file goes from the device only when no wanted track has its path: a row may name the
    // path another track keeps (names that clean alike, older versions' rows).
    std::set<std::string> removing;
    std::vector<Entry> fileDeletes;
    std::vector<char> onDevice;
    for (const MediaCache::FileRow& row : run.unwanted) {
        const DevicePath path = DevicePath::parse(row.devicePath);
        const bool remove =
            run.wantedPaths.count(path.key()) == 0 && removing.insert(path.key()).second;
        onDevice.push_back(remove ? 1 : 0);
        if (remove) fileDeletes.push_back({path.artist, path.album, path.file});
    }
    // Each deletion is journalled before its row goes, and the row goes before the "delete" is
    // sent: a crash in between leaves a journalled file, never a row for a deleted one.
    journal.add(deviceId, fileDeletes);
    run.unconfirmedDeletes = run.deleteAgain;
    run.unconfirmedDeletes.insert(run.unconfirmedDeletes.end(), fileDeletes.begin(),
                                  fileDeletes.end());
    for (const Entry& entry : run.deleteAgain) {
        const DevicePath path = DevicePath::of(entry);
        transfer.remove(path.artist, path.album, path.file);
    }
    for (std::size_t u = 0; u < run.unwanted.size(); ++u) {
        cache.removeFileRow(run.unwanted[u].rowId);
        if (onDevice[u] == 0) continue;
        const DevicePath path = DevicePath::parse(run.unwanted[u].devicePath);
        transfer.remove(path.artist, path.album, path.file);
        ++summary.deleted;
    }

    std::vector<Entry> artDeletes;
    for (const Run::UnwantedArt& art : run.unwantedArt) {
        if (art.onDevice) {
            artDeletes.push_back({DeviceNames::folder(art.row.getArtist()),
                                  DeviceNames::folder(art.row.getAlbum()), kArtFileName});
        }
    }
    journal.add(deviceId, artDeletes);
    run.unconfirmedDeletes.insert(run.unconfirmedDeletes.end(), artDeletes.begin(),
                                  artDeletes.end());
    for (const Run::UnwantedArt& art : run.unwantedArt) {
        cache.removeArt(deviceId, art.row.getArtist(), art.row.getAlbum());
        if (!art.onDevice) continue;
        transfer.remove(DeviceNames::folder(art.row.getArtist()),
                        DeviceNames::folder(art.row.getAlbum()), kArtFileName);
    }
}

void Synchronizer::writePlaylists(Run& run) {
    Logger::log(kTag, "Writing new playlists");
    run.playlistFolder.emplace();
    run.writer.emplace(playlists, deviceInfo->getSyncLocation(), run.playlistFolder->path() + "/");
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
                if (found == byLocation.end() || !run.listed(found->second)) continue;
                writer.addEntry(playlists[p], run.paths[found->second].joined());
            }
        }
    } else {
        const std::set<std::string> names(playlists.begin(), playlists.end());
        for (std::size_t i = 0; i < mediaFiles.size(); ++i) {
            if (!run.listed(i)) continue;
            for (const std::string& name : names) {
                if (mediaFiles[i].belongsToPlaylist(name)) {
                    writer.addEntry(name, run.paths[i].joined());
                }
            }
        }
    }
    writer.writeInPlaylists();
}

void Synchronizer::sendPlaylists(Run& run) {
    Logger::log(kTag, "Removing existing playlists from remote device");
    transfer.removePlaylists();

    Logger::log(kTag, "Syncing playlists");
    for (const std::string& path : run.writer->getAbsolutePlaylistNames()) {
        if (!FilesIO::fileExist(path)) {
            Logger::log(kTag, "Playlist does not exist: " + path, Logger::Level::Error);
            continue;
        }
        const std::string name = FilesIO::getFileName(path);
        run.callback->onSyncStatus(progress, name);
        transfer.syncPlaylist(path, name);
        confirmRemovals(run, run.deviceId);
    }
    run.writer.reset();
    run.playlistFolder.reset();
}

void Synchronizer::sendMedia(Run& run) {
    Logger::log(kTag, "Syncing media files");
    const bool checkExisting = transfer.getServerVersionInfo().compareProtocol("2.0") >= 0;
    summary.checked = checkExisting;
    // The pipelined form of the same connection, when it has one.
    auto* pipe = options.pipelining ? dynamic_cast<media::IPipelinedTransfer*>(&transfer) : nullptr;
    if (pipe != nullptr) {
        sendTracksPipelined(*pipe, run, checkExisting);
    } else {
        sendTracks(run, checkExisting);
    }
}

void Synchronizer::sendTracks(Run& run, bool checkExisting) {
    MediaCache& cache = run.cache;
    media::RemovalJournal& journal = *run.journal;
    SyncStatusCallback* callback = run.callback;
    const std::string& deviceId = run.deviceId;
    const std::size_t count = mediaFiles.size();
    for (std::size_t i = 0; i < count; ++i) {
        ITunesMediaFile& track = mediaFiles[i];
        const DevicePath& path = run.paths[i];
        const bool listed = track.getStatus() == MediaFile::STATUS_SYNCED;
        const bool readable = run.local[i] == Local::Readable;
        bool resend = false;
        if (listed && readable && checkExisting) {
            const std::string answer = transfer.checkAndRefreshExisting(
                track.getLocation(), path.artist, path.album, path.file, true);
            resend = answer == "doesnotexist" || answer == "sizemismatch";
            confirmRemovals(run, deviceId);
        }

        progress = percentOf(i + 1, count);
        callback->onSyncStatus(progress, track.getFileName());

        if (run.local[i] == Local::Missing) {
            Logger::log(kTag, "Missing locally: " + track.getLocation(), Logger::Level::Debug);
            ++summary.missing;
        }
        if (listed && !resend) {
            // Also a track whose file is gone here: the device keeps what it has.
            ++summary.present;
        } else {
            if (!readable || !FilesIO::isValidAccessibleFile(track.getLocation())) {
                if (run.local[i] != Local::Missing) {
                    Logger::log(kTag, "Failed to read media file : " + track.getLocation(),
                                Logger::Level::Error);
                    ++summary.skipped;
                }
                continue;
            }
            // A new track is journalled until its row is written: the device may take the
            // file and the program die before the row exists. A re-sent track keeps its row.
            const Entry sending{path.artist, path.album, path.file};
            if (!listed) journal.add(deviceId, {sending});
            try {
                transfer.syncMedia(track.getLocation(), path.artist, path.album, path.file);
            } catch (const media::CMediaDeclinedException&) {
                // Nothing was sent and no row is written, so the next sync offers it again.
                decline(track.getArtist() + "/" + track.getAlbum() + "/" + track.getFileName());
                ++summary.declined;
                continue;
            } catch (const media::CMediaRefusedException& error) {
                refusedFile(error, track.getLocation());
            }
            confirmRemovals(run, deviceId);
            ++summary.sent;
            if (!listed) {
                cache.insertFile(deviceId, track.getArtist(), track.getAlbum(), track.getFileName(),
                                 track.getLocation(), path.joined());
                journal.remove(deviceId, {sending});
            }
        }
        syncArt(run, i);
    }
}

void Synchronizer::syncArt(Run& run, std::size_t index) {
    const ITunesMediaFile& track = mediaFiles[index];
    const DevicePath& path = run.paths[index];
    const std::string key = path.folderKey();
    if (run.sentArts.count(key) != 0) return;
    const std::string artLocation = track.getArtLocation();
    if (!FilesIO::isValidAccessibleFile(artLocation)) {
        Logger::log(kTag, "Failed to access art :" + artLocation, Logger::Level::Error);
        return;
    }
    const bool known = run.knownArt.count(key) != 0;
    run.callback->onSyncStatus(progress, "Syncing art :" + track.getAlbum());
    const Entry sending{path.artist, path.album, kArtFileName};
    if (!known) run.journal->add(run.deviceId, {sending});
    // Handled for this sync whatever the answer: the album's next track would only be declined
    // again.
    run.sentArts.insert(key);
    try {
        transfer.syncArt(artLocation, path.artist, path.album, kArtFileName);
    } catch (const media::CMediaDeclinedException&) {
        decline(path.artist + "/" + path.album + "/" + kArtFileName);
        return;
    }
    confirmRemovals(run, run.deviceId);
    if (!known) {
        run.cache.insertArt(run.deviceId, track.getArtist(), track.getAlbum());
        run.knownArt.insert(key);
        run.journal->remove(run.deviceId, {sending});
    }
}

void Synchronizer::sendTracksPipelined(media::IPipelinedTransfer& pipe, Run& run,
                                       bool checkExisting) {
    MediaCache& cache = run.cache;
    media::RemovalJournal& journal = *run.journal;
    SyncStatusCallback* callback = run.callback;
    const std::string& deviceId = run.deviceId;
    cache.ensureArtDigests();
    const std::size_t count = mediaFiles.size();

    // Each album folder's art comes from the first of its tracks whose art file can be read.
    struct Art {
        std::string artist;  // the device's folder names
        std::string album;
        std::string rowArtist;  // the library's names, under which the cache keeps the art
        std::string rowAlbum;
        std::string location;
        std::string digest;
        bool known = false;  // the cache lists it on the device
        bool send = true;
        bool handled = false;  // sent, declined or found unchanged in this sync
    };
    std::map<std::string, Art> arts;
    for (std::size_t i = 0; i < count; ++i) {
        if (!run.listed(i)) continue;
        const ITunesMediaFile& track = mediaFiles[i];
        const DevicePath& path = run.paths[i];
        Art& art = arts[path.folderKey()];
        if (!art.location.empty()) continue;
        art.artist = path.artist;
        art.album = path.album;
        art.rowArtist = track.getArtist();
        art.rowAlbum = track.getAlbum();
        if (!FilesIO::isValidAccessibleFile(track.getArtLocation())) continue;
        art.location = track.getArtLocation();
        art.digest = FilesIO::digest(art.location);
        art.known = run.knownArt.count(path.folderKey()) != 0;
        art.send = !art.known || art.digest.empty() ||
                   art.digest != cache.getArtDigest(deviceId, art.rowArtist, art.rowAlbum);
    }

    // The existence checks, a window of them on the wire at a time, answers read in order.
    std::vector<char> missing(count, 0);
    {
        struct Asked {
            std::size_t track;  // index into mediaFiles, or count for an album's art
            std::string album;
        };
        std::deque<Asked> asked;
        const auto readOne = [&] {
            const std::string answer = pipe.readCheckReply();
            confirmRemovals(run, deviceId);
            const bool gone = answer == "doesnotexist" || answer == "sizemismatch";
            if (asked.front().track < count) {
                missing[asked.front().track] = gone ? 1 : 0;
            } else if (gone) {
                arts[asked.front().album].send = true;
            }
            asked.pop_front();
        };
        const std::size_t window = std::max<std::size_t>(1, options.window);
        std::set<std::string> artAsked;
        for (std::size_t i = 0; checkExisting && i < count; ++i) {
            if (!run.listed(i)) continue;
            const ITunesMediaFile& track = mediaFiles[i];
            const DevicePath& path = run.paths[i];
            if (track.getStatus() == MediaFile::STATUS_SYNCED && run.local[i] == Local::Readable) {
                pipe.sendCheck(track.getLocation(), path.artist, path.album, path.file, true);
                asked.push_back({i, {}});
            }
            const std::string key = path.folderKey();
            const Art& art = arts[key];
            if (!art.send && artAsked.insert(key).second) {
                pipe.sendCheck(art.location, art.artist, art.album, kArtFileName, false);
                asked.push_back({count, key});
            }
            while (asked.size() >= window) readOne();
        }
        while (!asked.empty()) readOne();
    }

    // Every file goes out as soon as the one before it is on its way: its offer is sent, then
    // the last reply of the previous file read, then the answer to the offer.
    struct Sending {
        bool art = false;
        std::size_t track = 0;  // index into mediaFiles
        std::string album;      // arts key
        bool isNew = false;     // a track or art without a cache row: journalled until it has one
        Entry entry;            // where it goes on the device
        std::string name;       // as the declined files name it
    };
    // Every new file this sync may send is journalled before the first is offered, in one
    // write: an entry for a file not sent after all only makes the next sync delete a file the
    // device lacks, or send one it wants. Entries are forgotten together at the end, once
    // their rows are written; until then a row already tells the next sync the file is there.
    std::vector<Entry> journalled;
    for (std::size_t i = 0; i < count; ++i) {
        if (mediaFiles[i].getStatus() == MediaFile::STATUS_NEW && run.listed(i)) {
            const DevicePath& path = run.paths[i];
            journalled.push_back({path.artist, path.album, path.file});
        }
    }
    for (const auto& [key, art] : arts) {
        if (art.send && !art.known && !art.location.empty()) {
            journalled.push_back({art.artist, art.album, kArtFileName});
        }
    }
    journal.add(deviceId, journalled);
    std::vector<Entry> settled;
    std::optional<Sending> inFlight;
    // A file the device has stored whose cache row is not written yet. The row waits until the
    // next file's bytes are in the socket, so that the link never idles on the cache; the
    // journal covers a new file until its row is written.
    std::optional<Sending> stored;
    const auto record = [&] {
        if (!stored) return;
        const Sending done = *stored;
        stored.reset();
        if (done.art) {
            const Art& art = arts[done.album];
            if (done.isNew) cache.insertArt(deviceId, art.rowArtist, art.rowAlbum);
            cache.setArtDigest(deviceId, art.rowArtist, art.rowAlbum, art.digest);
        } else if (done.isNew) {
            const ITunesMediaFile& track = mediaFiles[done.track];
            cache.insertFile(deviceId, track.getArtist(), track.getAlbum(), track.getFileName(),
                             track.getLocation(), run.paths[done.track].joined());
        }
        if (done.isNew) settled.push_back(done.entry);
    };
    const auto settle = [&] {
        if (!inFlight) return;
        const bool accepted = pipe.readReply();
        confirmRemovals(run, deviceId);
        if (!accepted) {
            // Neither stored nor refused: without a cache row the next sync offers it again.
            decline(inFlight->name);
            if (!inFlight->art) ++summary.declined;
            inFlight.reset();
            return;
        }
        if (!inFlight->art) ++summary.sent;
        stored = inFlight;
        inFlight.reset();
    };
    const auto send = [&](const Sending& item, const std::string& location) {
        const long size = pipe.sendOffer(item.art ? "syncart" : "syncmedia", location,
                                         item.entry.artist, item.entry.album, item.entry.fileName);
        settle();
        try {
            bool accepted = false;
            try {
                accepted = pipe.readReply();
            } catch (const media::CMediaRefusedException& error) {
                refusedFile(error, location);
            }
            confirmRemovals(run, deviceId);
            if (!accepted) {
                record();
                decline(item.name);
                if (!item.art) ++summary.declined;
                return;
            }
            pipe.sendFileBytes(location, size);
        } catch (...) {
            // The file before is on the device whatever becomes of this one.
            record();
            throw;
        }
        record();
        inFlight = item;
    };

    for (std::size_t i = 0; i < count; ++i) {
        const ITunesMediaFile& track = mediaFiles[i];
        const DevicePath& path = run.paths[i];
        progress = percentOf(i + 1, count);
        callback->onSyncStatus(progress, track.getFileName());
        const bool isNew = track.getStatus() == MediaFile::STATUS_NEW;
        if (run.local[i] == Local::Missing) {
            Logger::log(kTag, "Missing locally: " + track.getLocation(), Logger::Level::Debug);
            ++summary.missing;
        }
        if (isNew || missing[i] != 0) {
            if (run.local[i] != Local::Readable ||
                !FilesIO::isValidAccessibleFile(track.getLocation())) {
                if (run.local[i] != Local::Missing) {
                    Logger::log(kTag, "Failed to read media file : " + track.getLocation(),
                                Logger::Level::Error);
                    ++summary.skipped;
                }
                continue;
            }
            send({false, i, {}, isNew, {path.artist, path.album, path.file},
                  track.getArtist() + "/" + track.getAlbum() + "/" + track.getFileName()},
                 track.getLocation());
        } else {
            ++summary.present;
        }
        const std::string key = path.folderKey();
        Art& art = arts[key];
        if (art.handled) continue;
        if (art.location.empty()) {
            Logger::log(kTag, "Failed to access art :" + track.getArtLocation(),
                        Logger::Level::Error);
            continue;
        }
        art.handled = true;
        if (!art.send) continue;
        callback->onSyncStatus(progress, "Syncing art :" + track.getAlbum());
        send({true, i, key, !art.known, {art.artist, art.album, kArtFileName},
              art.artist + "/" + art.album + "/" + kArtFileName},
             art.location);
    }
    settle();
    record();
    journal.remove(deviceId, settled);
}

Synchronizer::Preview Synchronizer::preview(SyncStatusCallback* callback) {
    Preview result;
    Run run(callback);
    checkLocalFiles(run);
    callback->onSyncStatus(0, "Connecting to database..");
    run.cache.init(workingDir + "db.s3db");
    run.cache.upgrade();

    callback->onSyncStatus(0, "Connecting to android device..");
    transfer.init();
    const ServerConnectInfo device = transfer.getServerVersionInfo();
    run.deviceId = identityOf(device);
    // A device seen for the first time, or at another sync location, starts from nothing; at
    // another location the journal's files are left alone too.
    const bool exists = run.cache.containsDevice(run.deviceId);
    const bool moved =
        exists && run.cache.getDevice(run.deviceId).syncLocation != device.getSyncLocation();
    const bool known = exists && !moved && !options.forgetDevice;
    placeTracks(run, known);
    placeArt(run, known);
    run.journal.emplace(workingDir + kJournalFile);
    if (!moved && !options.forgetDevice) readJournal(run);

    // Deletions, in the order sync sends them.
    for (const Entry& entry : run.deleteAgain)
        result.remove.push_back(DevicePath::of(entry).joined());
    std::set<std::string> removing;
    for (const MediaCache::FileRow& row : run.unwanted) {
        const DevicePath path = DevicePath::parse(row.devicePath);
        if (run.wantedPaths.count(path.key()) == 0 && removing.insert(path.key()).second) {
            result.remove.push_back(row.devicePath);
        }
    }
    for (const Run::UnwantedArt& art : run.unwantedArt) {
        if (!art.onDevice) continue;
        result.remove.push_back(DeviceNames::folder(art.row.getArtist()) + "/" +
                                DeviceNames::folder(art.row.getAlbum()) + "/" + kArtFileName);
    }

    // Each album's art: in the fast mode from the first of its tracks whose art can be read,
    // and only when it changed; otherwise from the first track sent or present whose art can
    // be read, every time.
    const std::size_t count = mediaFiles.size();
    auto* pipe = options.pipelining ? dynamic_cast<media::IPipelinedTransfer*>(&transfer) : nullptr;
    struct Art {
        std::string location;
        bool send = true;
    };
    std::map<std::string, Art> arts;
    if (pipe != nullptr) {
        run.cache.ensureArtDigests();
        for (std::size_t i = 0; i < count; ++i) {
            if (!run.listed(i)) continue;
            const ITunesMediaFile& track = mediaFiles[i];
            const DevicePath& path = run.paths[i];
            Art& art = arts[path.folderKey()];
            if (!art.location.empty() || !FilesIO::isValidAccessibleFile(track.getArtLocation()))
                continue;
            art.location = track.getArtLocation();
            const std::string digest = FilesIO::digest(art.location);
            art.send =
                run.knownArt.count(path.folderKey()) == 0 || digest.empty() ||
                digest != run.cache.getArtDigest(run.deviceId, track.getArtist(), track.getAlbum());
        }
    }

    // Which listed tracks and unchanged art the device lacks, asked as sync asks.
    std::vector<char> missing(count, 0);
    if (device.compareProtocol("2.0") >= 0) {
        struct Asked {
            std::size_t track;  // index into mediaFiles, or count for an album's art
            std::string album;
        };
        std::deque<Asked> asked;
        const auto settle = [&](const Asked& item, const std::string& answer) {
            const bool gone = answer == "doesnotexist" || answer == "sizemismatch";
            if (item.track < count)
                missing[item.track] = gone ? 1 : 0;
            else if (gone)
                arts[item.album].send = true;
        };
        const auto ask = [&](const Asked& item, const std::string& location,
                             const DevicePath& path) {
            if (pipe == nullptr) {
                settle(item, transfer.checkAndRefreshExisting(location, path.artist, path.album,
                                                              path.file, false));
                return;
            }
            pipe->sendCheck(location, path.artist, path.album, path.file, false);
            asked.push_back(item);
            while (asked.size() >= std::max<std::size_t>(1, options.window)) {
                settle(asked.front(), pipe->readCheckReply());
                asked.pop_front();
            }
        };
        std::set<std::string> artAsked;
        for (std::size_t i = 0; i < count; ++i) {
            if (!run.listed(i)) continue;
            const ITunesMediaFile& track = mediaFiles[i];
            const DevicePath& path = run.paths[i];
            if (!run.rowIds[i].empty() && run.local[i] == Local::Readable) {
                ask({i, {}}, track.getLocation(), path);
            }
            const std::string key = path.folderKey();
            if (pipe != nullptr && !arts[key].send && artAsked.insert(key).second) {
                ask({count, key}, arts[key].location, {path.artist, path.album, kArtFileName});
            }
        }
        while (!asked.empty()) {
            settle(asked.front(), pipe->readCheckReply());
            asked.pop_front();
        }
    }
    transfer.free();

    std::set<std::string> artHandled;
    for (std::size_t i = 0; i < count; ++i) {
        const ITunesMediaFile& track = mediaFiles[i];
        const DevicePath& path = run.paths[i];
        if (run.local[i] == Local::Missing) ++result.missing;
        if (run.rowIds[i].empty() || missing[i] != 0) {
            if (run.local[i] != Local::Readable ||
                !FilesIO::isValidAccessibleFile(track.getLocation())) {
                if (run.local[i] != Local::Missing) ++result.skipped;
                continue;
            }
            result.send.push_back(path.joined());
        } else {
            ++result.present;
        }
        const std::string key = path.folderKey();
        if (artHandled.count(key) != 0) continue;
        const Art& art = arts[key];
        const std::string location = pipe != nullptr ? art.location : track.getArtLocation();
        if (location.empty() || !FilesIO::isValidAccessibleFile(location)) continue;
        artHandled.insert(key);
        if (art.send) result.send.push_back(path.artist + "/" + path.album + "/" + kArtFileName);
    }
    return result;
}

void Synchronizer::decline(const std::string& file) {
    Logger::log(kTag, "The device declined " + file);
    declinedFiles.push_back(file);
}

void Synchronizer::confirmRemovals(Run& run, const std::string& deviceId) {
    // The device answered a command sent after the deletions, so it has read them all.
    if (run.unconfirmedDeletes.empty()) return;
    run.journal->remove(deviceId, run.unconfirmedDeletes);
    run.unconfirmedDeletes.clear();
}
