// Runs one whole sync of a device: plans with the per-device cache, deletes what no chosen
// playlist wants, rewrites the playlists, sends the missing tracks and each album's art once,
// and reports progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/ITrackConverter.h"
#include "media/ITunesMediaFile.h"
#include "media/IWifiMediaTransfer.h"
#include "media/SyncStatusCallback.h"
#include "quillory_export.h"

class QUILLORY_EXPORT Synchronizer {
  public:
    // transfer must outlive the synchronizer, set to the device's address; the synchronizer
    // connects it. mediaFiles are the chosen playlists' tracks. workingDir holds "db.s3db"
    // and the removal journal.
    Synchronizer(media::IWifiMediaTransfer& transfer,
                 std::vector<itunesinfo::ITunesMediaFile> mediaFiles,
                 std::vector<std::string> playlists, std::string workingDir);
    virtual ~Synchronizer();

    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

    // How the tracks and art are sent. The defaults send one command at a time and every
    // album's art in every sync.
    struct Options {
        // Send existence checks and file offers ahead of their replies, up to window of them
        // awaiting replies; each file is offered before the previous one's last reply is read.
        bool pipelining = false;
        std::size_t window = 64;
        // Send every album's art in every sync. Without it, art the cache lists is sent again
        // only when its bytes differ from those last sent to the device or a device of protocol
        // 2.0 or newer reports it missing or of another size.
        bool resendArt = true;
        // Forget what the cache lists on the device before planning, so that every wanted
        // track and album art is sent again: for a device below protocol 2.0, which cannot be
        // asked per file, whose music was removed behind the program's back. What the cache
        // listed and no playlist wants then stays on the device.
        bool forgetDevice = false;
        // The sync refuses, before it touches the device, when more than this share of its
        // tracks have no local file (a music drive not mounted, a music folder renamed).
        double missingLimit = 0.5;
    };
    // Call before sync.
    void setOptions(const Options& chosen) { options = chosen; }

    // The entries of each playlist: for each name of playlists, in that order, the local paths
    // of its tracks in playlist order, repeats included. A path no track of mediaFiles has is
    // left out. Without it each playlist lists its tracks once, in the order of mediaFiles.
    // Call before sync.
    void setPlaylistEntries(std::vector<std::vector<std::string>> entries);

    // Makes the device files of the tracks sent converted (ITunesMediaFile::convertTo); must
    // outlive the sync, and is needed when such a track is to be sent. Call before sync.
    void setConverter(media::ITrackConverter* trackConverter) { converter = trackConverter; }

    // Runs the sync on the calling thread, reporting through callback (not null) on that
    // thread. Every failure leaves as the media::CMediaException family, and the cache then
    // holds exactly the work done, so the next sync sends what is missing. Throws
    // media::CMissingMusicException, before anything is sent or deleted, when too many tracks
    // have no local file (Options::missingLimit), and media::CDeviceBusyException when another
    // sync to the same device runs. Does not free the transfer after a failure; its owner does.
    void sync(SyncStatusCallback* callback);

    // What the last sync did, counted in tracks (album art and playlists not counted).
    struct Summary {
        int sent = 0;     // tracks sent (new, or re-sent because the device lacked them)
        int deleted = 0;  // tracks deleted from the device because no playlist wants them
        // Wanted tracks the device already held, those whose local file is missing included.
        int present = 0;
        int skipped = 0;   // wanted tracks whose local file could not be read
        int declined = 0;  // tracks the device declined (see getDeclinedFiles)
        // Wanted tracks whose local file is missing: what the device holds of them stays there
        // and in the playlists; the others cannot be sent.
        int missing = 0;
        // Whether the device was asked which of the listed files it holds (protocol 2.0 and
        // newer). Without it, present counts what the cache lists, unchecked.
        bool checked = false;
    };
    // Valid after sync returns; counts the work done so far when it threw.
    const Summary& getSummary() const { return summary; }

    // The files the device declined in the last sync (it answered a file's offer with neither
    // "ok" nor "fail"), as "artist/album/file name" with the library's names, in sync order.
    // They were skipped without a cache row, so the next sync offers them again.
    const std::vector<std::string>& getDeclinedFiles() const { return declinedFiles; }

    // The tracks of the last sync that could not be converted, each with why (naming the
    // source file), in sync order. They were skipped (counted in Summary::skipped) without a
    // cache row.
    const std::vector<std::string>& getConversionFailures() const { return conversionFailures; }

    // What sync would do now, found without changing anything: the device is only asked which
    // files it holds (protocol 2.0 and newer, as sync asks, but without refreshing them), and
    // the cache and the removal journal are read, never written (a cache of an older version
    // gains its devicepath column), so syncs to other devices may run meanwhile. The device
    // may still decline a file or fail when the sync runs. Runs on the calling thread,
    // reporting through callback (not null); throws as sync does (CMissingMusicException
    // included, but not CDeviceBusyException), and leaves the transfer closed when it returns.
    struct Preview {
        // Paths on the device, "artist folder/album folder/file name" (art as "AlbumArt.jpg"),
        // in the order sync sends and deletes them.
        std::vector<std::string> send;
        std::vector<std::string> remove;
        // The local files' sizes of what send lists; for a track sent converted, the size its
        // converted file has or is expected to have.
        uint64_t sendBytes = 0;
        // The paths in send of the tracks sent converted, each with that size.
        std::vector<std::pair<std::string, uint64_t>> converted;
        int present = 0;  // wanted tracks the device already holds, as Summary::present
        int skipped = 0;  // wanted tracks whose local file cannot be read
        // Wanted tracks whose local file is missing (kept where the device has them).
        int missing = 0;
    };
    Preview preview(SyncStatusCallback* callback);

  private:
    struct Run;

    // The steps of sync and preview, in order.
    // Notes what this computer has of each track's file, and refuses, before anything else, a
    // sync most of whose tracks have no local file.
    void checkLocalFiles(Run& run);
    // Opens the cache and identifies the device by a handshake: its id, or for a device app
    // too old to have one, its address. With lock, takes the device's lock and brings its
    // cache rows up to date with where it keeps music. Returns whether the cache's rows and
    // the journal describe the device (false: it starts from nothing).
    bool openDevice(Run& run, bool lock);
    // Places the tracks and art and, when known, reads the journal.
    void makePlan(Run& run, bool known);
    // Opens the working connection and completes the plan with the device's answers (protocol
    // 2.0 and newer), a window of questions on the wire at a time; refresh asks the device to
    // refresh its index entries of the tracks too.
    void askDevice(Run& run, bool refresh);
    // Writes the chosen playlists, listing what the device will hold, into a private folder.
    void writePlaylists(Run& run);
    // Deletes what no playlist wants: each file journalled, then unlisted, then deleted.
    void deleteUnwanted(Run& run);
    // Replaces the device's playlists with the chosen ones.
    void sendPlaylists(Run& run);
    // Sends what the device lacks and each album's art; a file's cache row is written only once
    // the device took it.
    void sendFiles(Run& run);

    // The sending of sendFiles, one file at a time or ahead of the replies.
    struct Sending;
    // Sends a track the plan sends, converted first when it is to be.
    void sendTrack(Run& run, std::size_t track);
    void offer(Run& run, Sending item);
    // The size a track's device file has or will have.
    uint64_t sendSize(std::size_t track) const;
    // Reads the oldest reply and acts on it.
    void settleReply(Run& run);
    // Writes the cache rows of the files the device has stored.
    void record(Run& run);
    // Forgets the journal's deletions once the device has answered after them.
    void confirmRemovals(Run& run);
    void report(Run& run, std::size_t track, const std::string& message);

    media::IWifiMediaTransfer& transfer;
    std::vector<itunesinfo::ITunesMediaFile> mediaFiles;
    std::vector<std::string> playlists;
    std::string workingDir;
    Summary summary;
    std::vector<std::string> declinedFiles;
    std::vector<std::string> conversionFailures;
    media::ITrackConverter* converter = nullptr;
    Options options;
    std::vector<std::vector<std::string>> playlistEntries;
};
