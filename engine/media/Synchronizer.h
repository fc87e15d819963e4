// Runs one whole sync of a device: plans with the per-device cache, deletes what no chosen
// playlist wants, rewrites the playlists, sends the missing tracks and each album's art once,
// and reports progress.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "media/IPipelinedTransfer.h"
#include "media/ITunesMediaFile.h"
#include "media/IWifiMediaTransfer.h"
#include "media/ServerConnectInfo.h"
#include "media/SyncStatusCallback.h"
#include "quillory_export.h"

class QUILLORY_EXPORT Synchronizer {
  public:
    // transfer and serverInfo must outlive the synchronizer. workingDir holds "db.s3db" and
    // the local playlist files.
    Synchronizer(media::IWifiMediaTransfer& transfer, ServerConnectInfo& serverInfo,
                 std::vector<itunesinfo::ITunesMediaFile> mediaFiles,
                 std::vector<itunesinfo::ITunesMediaFile> otherMediaFiles,
                 std::vector<std::string> playlists, std::string workingDir);
    virtual ~Synchronizer();

    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

    // How a sync runs. The defaults send one command at a time and every album's art in every
    // sync.
    struct Options {
        // Send commands ahead of their replies, when the transfer also implements
        // media::IPipelinedTransfer: existence checks go out in a window of `window` commands,
        // and each file is offered before the previous one's last reply is read. The calls made
        // through media::IWifiMediaTransfer are then the handshake, the deletions, the
        // playlists and free.
        bool pipelining = false;
        // How many commands may await their replies when pipelining (at least one).
        std::size_t window = 64;
        // Send every album's art in every sync. False: an album's art is sent again only when
        // its bytes differ from those last sent to the device, or a device of protocol 2.0 or
        // newer reports it missing or of another size.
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
        int present = 0;  // wanted tracks the device already holds, as Summary::present
        int skipped = 0;  // wanted tracks whose local file cannot be read
        // Wanted tracks whose local file is missing (kept where the device has them).
        int missing = 0;
    };
    Preview preview(SyncStatusCallback* callback);

  private:
    struct Run;

    // The phases of sync, in order.
    // Notes what this computer has of each track's file, and refuses, before anything else, a
    // sync most of whose tracks have no local file.
    void checkLocalFiles(Run& run);
    // Leaves every wanted track with its device path, the unwanted rows found, the working
    // connection open and the journal settled.
    void plan(Run& run);
    // Deletes what no playlist wants: each file journalled, then unlisted, then deleted.
    void deleteUnwanted(Run& run);
    // Replaces the device's playlists with the chosen ones, freshly written.
    void sendPlaylists(Run& run);
    // Sends what the device lacks; a file's cache row is written only once the device took it.
    void sendMedia(Run& run);

    // The steps of plan; preview takes them too, writing nothing.
    // The device's identity in the cache: its id, or for a device app too old to have one,
    // its address.
    std::string identityOf(const ServerConnectInfo& device) const;
    // Claims for each wanted track the cache row of the file the device holds for it, and
    // gives every track the cache does not list a device path no other wanted track has. With
    // known false the device starts from nothing.
    void placeTracks(Run& run, bool known);
    // Sorts the device's art rows into those of albums that keep tracks and those to delete.
    void placeArt(Run& run, bool known);
    // Writes the chosen playlists, listing what the device will hold, into a private folder.
    void writePlaylists(Run& run);
    // Sorts the journal's files into those the cache lists again (settled) and the unwanted
    // rest, to delete again.
    void readJournal(Run& run);

    // Sends the tracks (and their albums' art) one command at a time.
    void sendTracks(Run& run, bool checkExisting);
    // The same work with commands sent ahead of their replies.
    void sendTracksPipelined(media::IPipelinedTransfer& pipe, Run& run, bool checkExisting);

    // Sends the album's art the first time a readable art file is seen for it in this sync.
    void syncArt(Run& run, std::size_t track);

    // Forgets the journal's deletions once the device has answered after them.
    void confirmRemovals(Run& run, const std::string& deviceId);
    void decline(const std::string& file);

    media::IWifiMediaTransfer& transfer;
    ServerConnectInfo& serverInfo;
    std::vector<itunesinfo::ITunesMediaFile> mediaFiles;
    std::vector<itunesinfo::ITunesMediaFile> otherMediaFiles;
    std::vector<std::string> playlists;
    std::string workingDir;
    ServerConnectInfo* deviceInfo = nullptr;
    int progress = 0;
    std::vector<std::string> declinedFiles;
    Summary summary;
    Options options;
    std::vector<std::vector<std::string>> playlistEntries;
};
