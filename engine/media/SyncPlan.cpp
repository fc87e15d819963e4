#include "media/SyncPlan.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <utility>

#include "media/DeviceNames.h"
#include "util/FilesIO.h"
#include "util/Logger.h"
#include "util/Utils.h"

using fileutils::FilesIO;
using itunesinfo::ITunesMediaFile;
using Entry = media::RemovalJournal::Entry;

namespace media {

namespace {
const char* const kTag = "SyncPlan";

bool gone(const std::string& answer) {
    return answer == "doesnotexist" || answer == "sizemismatch";
}

// 0 for a file that cannot be read.
uint64_t fileSize(const std::string& location) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(location, error);
    return error ? 0 : size;
}
}  // namespace

SyncPlan::SyncPlan(const std::vector<ITunesMediaFile>& tracks, std::vector<Local> local)
    : tracks(tracks),
      local(std::move(local)),
      paths(tracks.size()),
      rowIds(tracks.size()),
      rowSizes(tracks.size(), 0),
      lost(tracks.size(), 0),
      folderKeys(tracks.size()),
      actions(tracks.size(), Action::Absent),
      artAt(tracks.size()) {}

bool SyncPlan::listed(std::size_t track) const {
    return !rowIds[track].empty() || local[track] == Local::Readable;
}

void SyncPlan::place(std::vector<MediaCache::FileRow> rows,
                     const std::vector<MediaAlbum>& artRows) {
    std::vector<std::size_t> rowOf(tracks.size(), rows.size());
    claimRows(rows, rowOf);
    keepClaimedPaths(rows, rowOf);
    giveNewPaths();
    // Keying a name takes Unicode work; an album's tracks share their folder's key.
    std::unordered_map<std::string, std::string> keyOf;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!listed(i)) continue;
        const auto found = keyOf.try_emplace(paths[i].artist + '/' + paths[i].album);
        if (found.second) found.first->second = paths[i].folderKey();
        folderKeys[i] = found.first->second;
        wantedFolders.insert(folderKeys[i]);
    }
    sortUnwanted(std::move(rows), rowOf);
    sortArtRows(artRows);
}

void SyncPlan::claimRows(const std::vector<MediaCache::FileRow>& rows,
                         std::vector<std::size_t>& rowOf) {
    // Each row serves one track: the one with its names and location, else one with its names
    // (the music folder moved), else, for a track whose file is gone and whose names the
    // library may no longer know, the one with its location. A row of a file made by another
    // conversion serves no track whose file is here: the track goes again, made as it is now.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    std::unordered_map<std::string, std::vector<std::size_t>> byLocation;
    const auto nameOf = [](const std::string& artist, const std::string& album,
                           const std::string& file) { return artist + '\0' + album + '\0' + file; };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        byName[nameOf(rows[r].artist, rows[r].album, rows[r].fileName)].push_back(r);
        byLocation[rows[r].location].push_back(r);
        rowPaths.insert(rows[r].devicePath);
    }
    std::vector<char> claimed(rows.size(), 0);
    const auto claim = [&](std::size_t i, const auto& map, const std::string& key,
                           bool sameLocation) {
        const auto found = map.find(key);
        if (found == map.end()) return false;
        for (std::size_t r : found->second) {
            if (claimed[r] != 0) continue;
            if (sameLocation && rows[r].location != tracks[i].getLocation()) continue;
            if (local[i] != Local::Missing && rows[r].conversion != tracks[i].getConversion()) {
                continue;
            }
            claimed[r] = 1;
            rowOf[i] = r;
            return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const ITunesMediaFile& track = tracks[i];
        const std::string name = nameOf(track.getArtist(), track.getAlbum(), track.getFileName());
        if (claim(i, byName, name, true) || claim(i, byName, name, false)) continue;
        if (local[i] == Local::Missing) claim(i, byLocation, track.getLocation(), false);
    }
}

void SyncPlan::keepClaimedPaths(const std::vector<MediaCache::FileRow>& rows,
                                std::vector<std::size_t>& rowOf) {
    // A path serves one track. Rows of older versions may share one (two untagged "01.mp3"
    // were both sent to unknown/unknown): the first track keeps it, the others go again under
    // a path of their own.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (rowOf[i] == rows.size()) continue;
        const DevicePath path = DevicePath::parse(rows[rowOf[i]].devicePath);
        if (!wantedPaths.insert(path.key()).second) {
            rowOf[i] = rows.size();
            continue;
        }
        paths[i] = path;
        rowIds[i] = rows[rowOf[i]].rowId;
        rowSizes[i] = static_cast<uint64_t>(std::max<int64_t>(0, rows[rowOf[i]].deviceSize));
        keptFolders.insert(path.folderKey());
    }
}

void SyncPlan::giveNewPaths() {
    // The tracks to send get their paths in the order of their local files, so that the same
    // tracks get the same paths whatever the playlists' order; a path the storage would take
    // for one already used gets " (2)", " (3)" and so on.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (rowIds[i].empty() && local[i] == Local::Readable) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return tracks[a].getLocation() < tracks[b].getLocation();
    });
    for (std::size_t i : order) {
        const ITunesMediaFile& track = tracks[i];
        const std::string file = DeviceNames::fileName(track.getDeviceFileName());
        DevicePath path{DeviceNames::folder(track.getArtist()),
                        DeviceNames::folder(track.getAlbum()), file};
        for (int n = 2; !wantedPaths.insert(path.key()).second; ++n) {
            path.file = DeviceNames::numbered(file, n);
        }
        paths[i] = std::move(path);
    }
}

void SyncPlan::sortUnwanted(std::vector<MediaCache::FileRow> rows,
                            const std::vector<std::size_t>& rowOf) {
    std::vector<char> claimed(rows.size(), 0);
    for (std::size_t r : rowOf) {
        if (r < rows.size()) claimed[r] = 1;
    }
    // A file goes from the device only when no wanted track has its path: a row may name the
    // path another track keeps (names that clean alike, older versions' rows).
    std::set<std::string> removing;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (claimed[r] != 0) continue;
        const DevicePath path = DevicePath::parse(rows[r].devicePath);
        const bool onDevice =
            wantedPaths.count(path.key()) == 0 && removing.insert(path.key()).second;
        files.push_back({std::move(rows[r].rowId), path, onDevice});
    }
}

void SyncPlan::sortArtRows(const std::vector<MediaAlbum>& artRows) {
    std::set<std::string> deleted;
    for (const MediaAlbum& row : artRows) {
        const DevicePath path{DeviceNames::folder(row.getArtist()),
                              DeviceNames::folder(row.getAlbum()), kArtFileName};
        const std::string key = path.folderKey();
        // The art of albums that keep tracks stays; of several rows for one folder (albums
        // whose names clean alike), the first.
        if (keptFolders.count(key) != 0 && knownArt.insert(key).second) continue;
        const bool onDevice = keptFolders.count(key) == 0 && deleted.insert(key).second;
        arts.push_back({row, path, onDevice});
    }
}

void SyncPlan::readJournal(const std::vector<Entry>& entries) {
    // Files an earlier sync left uncertain. One with a cache row is on the device (a row is
    // written only after the device took the file, and removed before its deletion is sent),
    // and the rows rule it from here. Of the rest, those no playlist wants are deleted again;
    // a wanted one has no row, so it is sent as a new track and settled with its row.
    for (const Entry& entry : entries) {
        const DevicePath path = DevicePath::of(entry);
        const bool art = entry.fileName == kArtFileName;
        const bool hasRow =
            art ? knownArt.count(path.folderKey()) != 0 : rowPaths.count(path.joined()) != 0;
        const bool wanted =
            art ? wantedFolders.count(path.folderKey()) != 0 : wantedPaths.count(path.key()) != 0;
        if (hasRow) {
            settledEntries.push_back(entry);
        } else if (!wanted) {
            again.push_back(entry);
        }
    }
}

void SyncPlan::chooseArt(
    const std::function<std::string(const std::string&, const std::string&)>& storedDigest) {
    std::map<std::string, std::string> tried;  // the first art file of each album
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!listed(i)) continue;
        const ITunesMediaFile& track = tracks[i];
        tried.emplace(folderKeys[i], track.getArtLocation());
        Art& art = albumArt[folderKeys[i]];
        if (!art.location.empty() || !FilesIO::isValidAccessibleFile(track.getArtLocation())) {
            continue;
        }
        art.path = {paths[i].artist, paths[i].album, kArtFileName};
        art.artist = track.getArtist();
        art.album = track.getAlbum();
        art.location = track.getArtLocation();
        art.known = knownArt.count(folderKeys[i]) != 0;
        if (!storedDigest) continue;
        art.digest = FilesIO::digest(art.location);
        art.send =
            !art.known || art.digest.empty() || art.digest != storedDigest(art.artist, art.album);
    }
    for (const auto& [key, location] : tried) {
        if (albumArt[key].location.empty()) {
            Logger::log(kTag, "Failed to access art :" + location, Logger::Level::Error);
        }
    }
}

const std::vector<SyncPlan::Question>& SyncPlan::questions() {
    if (questionsMade) return asked;
    questionsMade = true;
    std::set<std::string> artAsked;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!listed(i)) continue;
        if (!rowIds[i].empty() && local[i] == Local::Readable) {
            const std::string& location = tracks[i].getLocation();
            const uint64_t size =
                tracks[i].getConversion().empty() ? fileSize(location) : rowSizes[i];
            asked.push_back({i, false, location, paths[i], size});
        }
        const std::string& key = folderKeys[i];
        const auto art = albumArt.find(key);
        if (art != albumArt.end() && !art->second.location.empty() && !art->second.send &&
            artAsked.insert(key).second) {
            asked.push_back({i, true, art->second.location, art->second.path,
                             fileSize(art->second.location)});
        }
    }
    return asked;
}

void SyncPlan::answer(const std::vector<std::string>& answers) {
    questions();
    for (std::size_t q = 0; q < asked.size() && q < answers.size(); ++q) {
        if (!gone(answers[q])) continue;
        if (asked[q].art) {
            albumArt[folderKeys[asked[q].track]].send = true;
        } else {
            lost[asked[q].track] = 1;
        }
    }
    std::set<std::string> artHandled;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!rowIds[i].empty() && lost[i] == 0) {
            actions[i] = Action::Present;
        } else if (local[i] == Local::Readable) {
            actions[i] = Action::Send;
        } else {
            actions[i] = local[i] == Local::Missing ? Action::Absent : Action::Skip;
            continue;
        }
        const std::string& key = folderKeys[i];
        const auto art = albumArt.find(key);
        if (art == albumArt.end() || art->second.location.empty()) continue;
        if (artHandled.insert(key).second) artAt[i] = key;
    }
}

const SyncPlan::Art* SyncPlan::artAfter(std::size_t track) const {
    if (artAt[track].empty()) return nullptr;
    return &albumArt.at(artAt[track]);
}

std::vector<Entry> SyncPlan::newFiles() const {
    std::vector<Entry> sending;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (actions[i] == Action::Send && rowIds[i].empty()) sending.push_back(paths[i].entry());
        const Art* art = artAfter(i);
        if (art != nullptr && art->send && !art->known) sending.push_back(art->path.entry());
    }
    return sending;
}

std::vector<std::string> SyncPlan::sendList() const {
    std::vector<std::string> send;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (actions[i] == Action::Send) send.push_back(paths[i].joined());
        const Art* art = artAfter(i);
        if (art != nullptr && art->send) send.push_back(art->path.joined());
    }
    return send;
}

uint64_t SyncPlan::sendBytes(const std::function<uint64_t(std::size_t)>& convertedSize) const {
    uint64_t total = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (actions[i] == Action::Send) {
            total += tracks[i].getConversion().empty() ? fileSize(tracks[i].getLocation())
                                                       : convertedSize(i);
        }
        const Art* art = artAfter(i);
        if (art != nullptr && art->send && !art->location.empty()) total += fileSize(art->location);
    }
    return total;
}

std::vector<std::string> SyncPlan::removeList() const {
    std::vector<std::string> remove;
    for (const Entry& entry : again) remove.push_back(DevicePath::of(entry).joined());
    for (const FileRemoval& file : files) {
        if (file.onDevice) remove.push_back(file.path.joined());
    }
    for (const ArtRemoval& art : arts) {
        if (art.onDevice) remove.push_back(art.path.joined());
    }
    return remove;
}

int SyncPlan::count(Action counted) const {
    return static_cast<int>(std::count(actions.begin(), actions.end(), counted));
}

int SyncPlan::missingLocally() const {
    return static_cast<int>(std::count(local.begin(), local.end(), Local::Missing));
}

}  // namespace media
