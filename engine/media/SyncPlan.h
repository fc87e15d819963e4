// What one sync of a device does, worked out before anything on the device changes: the path of
// every chosen track on the device, what to delete, which tracks and album art to send and which
// the device already holds. It is built in steps that use only what they are given (the chosen
// tracks, what this computer has of their files, the device's cache rows and journal, the
// device's answers to its questions), so a preview and a sync build the same plan and the sync
// then carries it out. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_set>
#include <string>
#include <vector>

#include "media/DevicePath.h"
#include "media/ITunesMediaFile.h"
#include "media/MediaAlbum.h"
#include "media/MediaCache.h"
#include "media/RemovalJournal.h"

namespace media {

class SyncPlan {
  public:
    // The name every album's art has on the device.
    static constexpr const char* kArtFileName = "AlbumArt.jpg";

    // What this computer has of a track's file.
    enum class Local { Readable, Unreadable, Missing };
    // What the sync does with a chosen track.
    enum class Action {
        Send,     // the device lacks it (or lost it) and its file can be read
        Present,  // the device holds it; its file here may even be missing
        Skip,     // the device lacks it and its file here cannot be read
        Absent,   // the device lacks it and its file here is missing: not in any playlist
    };
    // A track file the cache lists that no chosen track claims.
    struct FileRemoval {
        std::string rowId;
        DevicePath path;
        // Deleted on the device too: no wanted track has its path, and no earlier removal.
        bool onDevice = false;
    };
    // An album art row of an album that keeps no track (or a second row for one folder).
    struct ArtRemoval {
        MediaAlbum row;  // the names the row was stored under
        DevicePath path;
        bool onDevice = false;  // the image is deleted too: no kept album has its folder
    };
    // One album folder's art, taken from the first of its listed tracks whose art file can be
    // read.
    struct Art {
        DevicePath path;     // the album's folders on the device, file kArtFileName
        std::string artist;  // the library's names, under which the cache keeps the art
        std::string album;
        std::string location;  // empty when none of the album's art files can be read
        std::string digest;    // of the file, when only changed art is sent
        bool known = false;    // the cache lists it on the device
        bool send = true;
    };
    // Something only the device can tell: whether it still holds a file (protocol 2.0 and
    // newer). Asked for listed tracks whose file can be read and for art that did not change.
    struct Question {
        std::size_t track = 0;  // the track, or for art the first track of its album
        bool art = false;
        std::string location;  // the local file (of a converted track, its source)
        DevicePath path;
        uint64_t size = 0;  // the size the device's file must have
    };

    // tracks must outlive the plan; local has one entry per track.
    SyncPlan(const std::vector<itunesinfo::ITunesMediaFile>& tracks, std::vector<Local> local);

    // The steps, in this order; a device starting from nothing skips place's rows and
    // readJournal.
    // Claims for each track the cache row of the file the device holds for it, and gives every
    // other track that can be sent a device path no other wanted track has. Sorts the rest of
    // the rows, and the art rows, into what stays and what goes.
    void place(std::vector<MediaCache::FileRow> rows, const std::vector<MediaAlbum>& artRows);
    // Sorts the journal's files into those the cache lists again (settled) and the unwanted
    // rest, to delete again.
    void readJournal(const std::vector<RemovalJournal::Entry>& entries);
    // Chooses each album's art file. With storedDigest (the digest of the art last sent for
    // the library's artist and album, "" for none), art the cache lists is sent again only
    // when its file's digest differs, and the files are read for their digests; without it,
    // every album's art is sent.
    void chooseArt(
        const std::function<std::string(const std::string&, const std::string&)>& storedDigest);
    // What to ask the device, in the order to ask it.
    const std::vector<Question>& questions();
    // The device's answer to each question, in order: "doesnotexist" and "sizemismatch" mean
    // the file must be sent again. Without answers the cache is believed.
    void answer(const std::vector<std::string>& answers);

    // The plan, once answered.
    Action action(std::size_t track) const { return actions[track]; }
    const DevicePath& pathOf(std::size_t track) const { return paths[track]; }
    // Whether the track has a cache row (the device holds it, as far as the cache knows).
    bool hasRow(std::size_t track) const { return !rowIds[track].empty(); }
    const std::string& rowOf(std::size_t track) const { return rowIds[track]; }
    // Whether the playlists list the track: the device holds it, or it is about to be sent.
    bool listed(std::size_t track) const;
    // The art the sync handles right after the track (sends, or finds unchanged), or null.
    const Art* artAfter(std::size_t track) const;
    const std::vector<FileRemoval>& fileRemovals() const { return files; }
    const std::vector<ArtRemoval>& artRemovals() const { return arts; }
    // Journalled files no playlist wants and no row lists: deleted again, first of all.
    const std::vector<RemovalJournal::Entry>& deleteAgain() const { return again; }
    // Journalled files the cache lists again: the rows rule them from here.
    const std::vector<RemovalJournal::Entry>& settled() const { return settledEntries; }
    // Files about to be sent that the cache does not list, journalled until their rows exist.
    std::vector<RemovalJournal::Entry> newFiles() const;
    // The device paths to send and to delete ("artist folder/album folder/file name"), in the
    // order the sync sends and deletes them.
    std::vector<std::string> sendList() const;
    std::vector<std::string> removeList() const;
    int count(Action counted) const;
    // The bytes of the local files the sync sends (tracks and album art), as their sizes are
    // now; a file that cannot be read counts nothing. A converted track counts
    // convertedSize(track).
    uint64_t sendBytes(const std::function<uint64_t(std::size_t)>& convertedSize) const;
    // The size of the file the device holds for a converted track, as its cache row says.
    uint64_t deviceSize(std::size_t track) const { return rowSizes[track]; }
    // Tracks whose file here is missing, whether or not the device holds them.
    int missingLocally() const;

  private:
    // The steps of place.
    void claimRows(const std::vector<MediaCache::FileRow>& rows, std::vector<std::size_t>& rowOf);
    void keepClaimedPaths(const std::vector<MediaCache::FileRow>& rows,
                          std::vector<std::size_t>& rowOf);
    void giveNewPaths();
    void sortUnwanted(std::vector<MediaCache::FileRow> rows, const std::vector<std::size_t>& rowOf);
    void sortArtRows(const std::vector<MediaAlbum>& artRows);

    const std::vector<itunesinfo::ITunesMediaFile>& tracks;
    std::vector<Local> local;

    // Per track, by index.
    std::vector<DevicePath> paths;    // empty for a track that will not be on the device
    std::vector<std::string> rowIds;  // the cache row of the file the device holds, or ""
    std::vector<uint64_t> rowSizes;   // that row's size of a converted file
    std::vector<char> lost;           // the device answered that it lacks the file
    std::vector<std::string> folderKeys;  // keys of the album folders of listed tracks
    std::vector<Action> actions;
    std::vector<std::string> artAt;  // the key of the album whose art follows the track, or ""

    std::unordered_set<std::string> rowPaths;       // the device path of every row, as stored
    std::unordered_set<std::string> wantedPaths;    // keys of the paths of the listed tracks
    std::unordered_set<std::string> wantedFolders;  // keys of their album folders
    std::unordered_set<std::string> keptFolders;    // keys of the album folders of claimed rows
    std::unordered_set<std::string> knownArt;  // keys of the album folders whose art the cache lists

    std::map<std::string, Art> albumArt;  // by folder key
    std::vector<Question> asked;
    bool questionsMade = false;

    std::vector<FileRemoval> files;
    std::vector<ArtRemoval> arts;
    std::vector<RemovalJournal::Entry> again;
    std::vector<RemovalJournal::Entry> settledEntries;
};

}  // namespace media
