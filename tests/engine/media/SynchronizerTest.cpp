/*
 * Tests Synchronizer against a scripted device and checks the calls it makes, the cache rows it
 * leaves and the figures it reports. RecordingTransfer stands in for the wifi transfer: it records
 * each call as text, answers existence checks from a table and queues replies in request order. It
 * can also break once at a chosen call, decline chosen offers and track which files the device
 * would hold. RecordingCallback collects progress lines and file figures. The fixture builds
 * tracks in a temporary folder over a copied template database, runs a fresh Synchronizer for each
 * sync or preview, and compares whole call lists, so each test must give the same result with
 * pipelining off and on.
 */
#include "media/Synchronizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>

#include "media/CMediaException.h"
#include "media/MediaCache.h"
#include "support/CacheRows.h"
#include "support/TempDir.h"
#include "util/Utils.h"

namespace {

using itunesinfo::ITunesMediaFile;
using testsupport::queryLines;
using testsupport::readFile;
using testsupport::TempDir;
using Calls = std::vector<std::string>;

// Records every transfer call as one text (a file's offer as "syncMedia" or "syncArt", its bytes
// and the replies unrecorded), answers checks from a table, can break at a chosen call and
// decline chosen offers, and keeps the set of files a device would now hold. Replies come in
// the order of the requests, as a device app's do.
class RecordingTransfer : public media::IWifiMediaTransfer {
public:
  using Reply = media::IMediaTransfer::Reply;

  // Rebuilds the connection info from `reply` on each call, so a test that edits `reply` between
  // syncs changes the device id, name, location or protocol the next sync sees.
  void init() override {
      record("init");
      info = ServerConnectInfo(reply);
      info.setAddress("phone", 5051);
  }
    // Erases the device path from `held`, so after removals `held` matches what a device would
    // still store.
    void remove(std::string artist, std::string album, std::string file) override {
        record("remove " + artist + "/" + album + "/" + file);
        held.erase(artist + "/" + album + "/" + file);
    }
    void removePlaylists() override { record("removePlaylists"); }
    // The queue must be empty here in both modes: every check and offer reply is read before any
    // playlist goes out. The bytes are read at once and kept by playlist file name, so tests can
    // inspect playlist contents after the sync returns.
    void syncPlaylist(std::string location, std::string file) override {
        EXPECT_EQ(queue.size(), 0u) << "a playlist sent while requests await replies";
        record("syncPlaylist " + file);
        playlistBytes[file] = readFile(location);
    }
    void done() override { record("done"); }
    // Dropping queued replies means a sync that breaks with requests outstanding leaves none for
    // the next sync to read.
    void free() override {
        record("free");
        queue.clear();
    }
    // The reply text comes from `answers`, keyed by the bare file name only, so an "AlbumArt.jpg"
    // entry answers for every album's art; a file with no entry answers "present".
    void sendCheck(std::size_t id, uint64_t, std::string artist, std::string album,
                   std::string file, bool refresh) override {
        const std::string call =
            "check " + artist + "/" + album + "/" + file + (refresh ? " refresh" : "");
        record(call);
        queue.push_back({{id, media::IMediaTransfer::Request::Check, Reply::Status::Ok,
                          answers.count(file) ? answers[file] : "present"},
                         call,
                         {}});
        // Pipelined runs can let up to the window of requests wait; one at a time keeps this at 1,
        // as ExistenceCheckOnlyFromProtocolTwo asserts.
        mostPending = std::max(mostPending, queue.size());
    }
    // An offer is declined when its recorded text is in `decline`. The device path is queued with
    // the reply so readReply can note which file the following bytes belong to.
    void sendOffer(std::size_t id, bool art, std::string location, std::string artist,
                   std::string album, std::string file) override {
        const std::string call = std::string(art ? "syncArt " : "syncMedia ") + location + " -> " +
                                 artist + "/" + album + "/" + file;
        record(call);
        const bool declines = decline.count(call) != 0;
        queue.push_back({{id,
                          media::IMediaTransfer::Request::Offer,
                          declines ? Reply::Status::Declined : Reply::Status::Ok,
                          {}},
                         call,
                         artist + "/" + album + "/" + file});
        mostPending = std::max(mostPending, queue.size());
    }
    // `accepted` holds the id of the last offer whose reply was read, so this catches bytes sent
    // ahead of their offer's reply. The file counts as held as soon as its bytes are sent, not
    // when their reply is read.
    void sendBytes(std::size_t id) override {
        EXPECT_EQ(accepted, id) << "bytes before their offer was accepted";
        held.insert(acceptedPath);
        queue.push_back(
            {{id, media::IMediaTransfer::Request::Bytes, Reply::Status::Ok, {}}, {}, {}});
        mostPending = std::max(mostPending, queue.size());
    }
    // Replies leave in the order their requests were queued; reading with nothing pending throws
    // CMediaException.
    Reply readReply() override {
        if (queue.empty()) throw media::CMediaException("no request awaits a reply");
        Awaiting next = queue.front();
        queue.pop_front();
        // A break at an offer shows when its reply would have come: the device got the offer.
        if (!failAt.empty() && next.call.rfind(failAt, 0) == 0 && raise) {
            failAt.clear();
            raise();
        }
        // Set for every offer, declined ones included, so the next sendBytes must carry this id.
        if (next.reply.request == media::IMediaTransfer::Request::Offer) {
            accepted = next.reply.id;
            acceptedPath = next.path;
        }
        return next.reply;
    }
    std::size_t pending() const override { return queue.size(); }
    void setHost(std::string host) override { record("setHost " + host); }
    void setPort(std::string port) override { record("setPort " + port); }
    std::map<std::string, std::string> sendCommand(std::map<std::string, std::string>) override {
        record("sendCommand");
        return {};
    }
    ServerConnectInfo& getServerVersionInfo() override {
        record("getServerVersionInfo");
        return info;
    }

    // Returned through ServerConnectInfo at each init. In FirstSyncOfNewDevice these values become
    // the devices row "dev1|Pixel|2.3|/sdcard/Music|e".
    std::map<std::string, std::string> reply{{"deviceid", "dev1"},
                                             {"devicename", "Pixel"},
                                             {"versionname", "2.3"},
                                             {"synclocation", "/sdcard/Music"},
                                             {"extra", "e"},
                                             {"server.protocol.version", "1.1"}};
    // Existence-check answers by bare file name, as sendCheck looks them up.
    std::map<std::string, std::string> answers;
    // A call whose text starts with this raises; for an offer, when its reply is read.
    std::string failAt;
    std::function<void()> raise;    // what it raises
    std::set<std::string> decline;  // offers (as recorded) the device declines
    // Each call's text in order; the fixture clears it at the start of every sync.
    Calls calls;
    // Device paths ("artist/album/file" with cleaned names) of files whose bytes were sent and not
    // removed since.
    std::set<std::string> held;
    std::map<std::string, std::string> playlistBytes;
    std::size_t mostPending = 0;  // the most requests that awaited replies at once

  private:
    // A queued reply with the text of the call that caused it, for failAt matching, and, for
    // offers only, the device path.
    struct Awaiting {
        Reply reply;
        std::string call;
        std::string path;
    };
    // Calls starting with "sync" never break here, which leaves offers to break at readReply.
    // Calls such as "remove" or "removePlaylists" break as soon as they are made.
    void record(const std::string& call) {
        calls.push_back(call);
        if (!failAt.empty() && call.rfind(failAt, 0) == 0 && raise && call.rfind("sync", 0) != 0) {
            failAt.clear();
            raise();
        }
    }
    ServerConnectInfo info;
    std::deque<Awaiting> queue;
    std::size_t accepted = 0;
    std::string acceptedPath;
};

// Keeps each progress line as "percent message" and every file-figures snapshot in order, cleared
// by the fixture before each sync.
class RecordingCallback : public SyncStatusCallback {
public:
    void onSyncStatus(int percent, std::string message) override {
        reports.push_back(std::to_string(percent) + " " + message);
    }
    void onFiles(const Files& now) override { files.push_back(now); }
    std::vector<std::string> reports;
    std::vector<Files> files;
};

// Every case runs one command at a time and with commands sent ahead of their replies: the
// calls, the rows and the device's files must not differ.
class SynchronizerTest : public testing::TestWithParam<bool> {
  protected:
    // Each test starts from the template database, which has the tables; CacheErrorsLeaveSync
    // shows that a database without them fails the sync.
    SynchronizerTest() { dir.copyTemplateDb(); }

    // A track whose file holds `bytes` (none written when bytes is null) and whose art is the
    // album's "art.jpg" under the art folder (written once per album when withArt).
    ITunesMediaFile track(const std::string& artist, const std::string& album,
                          const std::string& file, std::vector<std::string> lists,
                          const char* bytes = "audio", bool withArt = true) {
        // With bytes null no file is written, which the sync logs as missing locally. An empty
        // string writes an empty file, which it logs as unreadable and skips.
        const std::string location = dir.file("music/" + file);
        if (bytes != nullptr) dir.write("music/" + file, bytes);
        // FirstSyncOfNewDevice shows "AC/DC" and "Back: in Black" giving the art name "AC_DC-Back_
        // in Black".
        const std::string art = "art/" + Utils::makeValidDirName(artist + "-" + album) + ".jpg";
        if (withArt) dir.write(art, "jpeg");
        return ITunesMediaFile(artist, album, file, 5, location, dir.file(art), std::move(lists));
    }

    // Clearing the recorded state first makes the returned calls and reports belong to this sync
    // alone. A new Synchronizer is built each time, so only the database, files in the folder and
    // the transfer carry state from one sync to the next.
    Calls sync(const std::vector<ITunesMediaFile>& tracks, const std::vector<std::string>& lists) {
        transfer.calls.clear();
        callback.reports.clear();
        callback.files.clear();
        Synchronizer synchronizer(transfer, tracks, lists, dir.path().string());
        synchronizer.setOptions(options());
        synchronizer.sync(&callback);
        // Summary and declined files are copied out before the synchronizer is destroyed at the
        // end of this method.
        summary = synchronizer.getSummary();
        declined = synchronizer.getDeclinedFiles();
        return transfer.calls;
    }

    // Unlike sync, clears nothing, so calls made by a preview stay in the transfer until the next
    // sync clears them.
    Synchronizer::Preview preview(const std::vector<ITunesMediaFile>& tracks,
                                  const std::vector<std::string>& lists) {
        Synchronizer synchronizer(transfer, tracks, lists, dir.path().string());
        synchronizer.setOptions(options());
        return synchronizer.preview(&callback);
    }

    // Pipelining comes from the test parameter. A window of 3 is why pipelined runs reach three
    // waiting requests in ExistenceCheckOnlyFromProtocolTwo.
    Synchronizer::Options options() const {
        Synchronizer::Options chosen;
        chosen.pipelining = GetParam();
        chosen.window = 3;
        chosen.resendArt = resendArt;
        return chosen;
    }

    // With true, every sync resends each wanted album's art, as SecondSyncSendsNoTrack shows.
    // PreviewAgreesWithTheSync also runs with false.
    bool resendArt = true;
    Synchronizer::Summary summary;
    std::vector<std::string> declined;

    // Rows of a table as "col|col|..." sorted, for whole-table comparisons.
    std::set<std::string> rows(const std::string& sql) {
        const std::vector<std::string> lines = queryLines(dir.file("db.s3db"), sql);
        return {lines.begin(), lines.end()};
    }
    std::set<std::string> cachedFiles() { return rows("select artist, album, filename from files"); }

    std::string music(const std::string& file) { return dir.file("music/" + file); }
    std::string art(const std::string& name) { return dir.file("art/" + name + ".jpg"); }

    TempDir dir;
    RecordingTransfer transfer;
    RecordingCallback callback;
};

// Every sync that reaches the device opens with these five calls, connecting twice before any
// change is made.
const Calls kOpening{"init", "getServerVersionInfo", "free", "init", "getServerVersionInfo"};

Calls join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Device paths replace "/" and ":" in names with "_" and keep UTF-8 as it is. Playlists go before
// any media, and an album's art follows its first sent track.
TEST_P(SynchronizerTest, FirstSyncOfNewDevice) {
    const std::vector<ITunesMediaFile> tracks{
        track("AC/DC", "Back: in Black", "01.mp3", {"Rock"}),
        track("AC/DC", "Back: in Black", "02.mp3", {"Rock", "Chill"}),
        track("Bj\xc3\xb6rk", "Post", "03.mp3", {"Chill"}),
    };
    const Calls calls = sync(tracks, {"Rock", "Chill"});

    EXPECT_EQ(
        calls,
        join({kOpening,
              {"removePlaylists", "syncPlaylist Rock.m3u", "syncPlaylist Chill.m3u",
               "syncMedia " + music("01.mp3") + " -> AC_DC/Back_ in Black/01.mp3",
               "syncArt " + art("AC_DC-Back_ in Black") + " -> AC_DC/Back_ in Black/AlbumArt.jpg",
               "syncMedia " + music("02.mp3") + " -> AC_DC/Back_ in Black/02.mp3",
               "syncMedia " + music("03.mp3") + " -> Bj\xc3\xb6rk/Post/03.mp3",
               "syncArt " + art("Bj\xc3\xb6rk-Post") + " -> Bj\xc3\xb6rk/Post/AlbumArt.jpg",
               "free"}}));
    // Track percents are sent tracks over all tracks, truncated: 1 of 3 gives 33, 2 of 3 gives 66.
    // Art lines use the raw album name, and setup steps report 0.
    EXPECT_EQ(callback.reports,
              (std::vector<std::string>{"0 Connecting to database..",
                                        "0 Connecting to android device..",
                                        "0 Checking pre-synced files", "0 Connecting to device",
                                        "0 Rock.m3u", "0 Chill.m3u", "33 01.mp3",
                                        "33 Syncing art :Back: in Black", "66 02.mp3", "100 03.mp3",
                                        "100 Syncing art :Post"}));
    EXPECT_EQ(rows("select * from devices"),
              (std::set<std::string>{"dev1|Pixel|2.3|/sdcard/Music|e"}));
    // Status 0 and the device path are stored per track, keyed by the raw artist, album and file
    // names.
    EXPECT_EQ(rows("select deviceid, artist, album, filename, location, status, devicepath from files"),
              (std::set<std::string>{
                  "dev1|AC/DC|Back: in Black|01.mp3|" + music("01.mp3") +
                      "|0|AC_DC/Back_ in Black/01.mp3",
                  "dev1|AC/DC|Back: in Black|02.mp3|" + music("02.mp3") +
                      "|0|AC_DC/Back_ in Black/02.mp3",
                  "dev1|Bj\xc3\xb6rk|Post|03.mp3|" + music("03.mp3") + "|0|Bj\xc3\xb6rk/Post/03.mp3"}));
    EXPECT_EQ(rows("select * from arts"),
              (std::set<std::string>{"dev1|AC/DC|Back: in Black|0", "dev1|Bj\xc3\xb6rk|Post|0"}));
    // Playlist entries are "./" plus the device path, joined by newlines with no trailing newline.
    EXPECT_EQ(transfer.playlistBytes["Rock.m3u"],
              "#EXTM3U\n./AC_DC/Back_ in Black/01.mp3\n./AC_DC/Back_ in Black/02.mp3");
    EXPECT_EQ(transfer.playlistBytes["Chill.m3u"],
              "#EXTM3U\n./AC_DC/Back_ in Black/02.mp3\n./Bj\xc3\xb6rk/Post/03.mp3");
}

// A second sync with the same tracks sends no media; with resendArt it sends only the art again.
TEST_P(SynchronizerTest, SecondSyncSendsNoTrack) {
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"}),
                                              track("A", "X", "2.mp3", {"P"})};
    sync(tracks, {"P"});
    const auto filesBefore = rows("select deviceid, artist, album, filename, location from files");
    // The art is sent again in every sync; no track is.
    EXPECT_EQ(sync(tracks, {"P"}),
              join({kOpening,
                    {"removePlaylists", "syncPlaylist P.m3u",
                     "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg", "free"}}));
    EXPECT_EQ(rows("select deviceid, artist, album, filename, location from files"), filesBefore);
    EXPECT_EQ(rows("select * from arts"), (std::set<std::string>{"dev1|A|X|0"}));
    EXPECT_EQ(rows("select count(*) from devices"), (std::set<std::string>{"1"}));
}

// The artist " Guns N' Roses " is cleaned on the device to "Guns N_ Roses": the outer spaces are
// dropped and the apostrophe becomes "_". Removals go out before removePlaylists, and an album's
// art is removed after its tracks.
TEST_P(SynchronizerTest, DroppedPlaylistIsDeletedWithItsArt) {
    const ITunesMediaFile kept = track("A", "X", "1.mp3", {"Keep"});
    const ITunesMediaFile dropped1 = track(" Guns N' Roses ", "Use/Your", "2.mp3", {"Drop"});
    const ITunesMediaFile dropped2 = track(" Guns N' Roses ", "Use/Your", "3.mp3", {"Drop"});
    sync({kept, dropped1, dropped2}, {"Keep", "Drop"});
    transfer.held.clear();

    EXPECT_EQ(sync({kept}, {"Keep"}),
              join({kOpening,
                    {"remove Guns N_ Roses/Use_Your/2.mp3", "remove Guns N_ Roses/Use_Your/3.mp3",
                     "remove Guns N_ Roses/Use_Your/AlbumArt.jpg", "removePlaylists",
                     "syncPlaylist Keep.m3u", "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg",
                     "free"}}));
    // The cache is keyed by the raw names, the device by the cleaned ones.
    EXPECT_EQ(cachedFiles(), (std::set<std::string>{"A|X|1.mp3"}));
    EXPECT_EQ(rows("select artist, album from arts"), (std::set<std::string>{"A|X"}));
}

// With nothing wanted, every cached track and then every art file is removed. No track is sent, so
// every progress line reports 0.
TEST_P(SynchronizerTest, EmptySyncListDeletesEverything) {
    sync({track("A", "X", "1.mp3", {"P"}), track("B", "Y", "2.mp3", {"P"})}, {"P"});
    EXPECT_EQ(sync({}, {}),
              join({kOpening,
                    {"remove A/X/1.mp3", "remove B/Y/2.mp3", "remove A/X/AlbumArt.jpg",
                     "remove B/Y/AlbumArt.jpg", "removePlaylists", "free"}}));
    // Each report must start with "0 ", so no step reports progress above zero.
    for (const std::string& report : callback.reports) EXPECT_EQ(report.substr(0, 2), "0 ");
    EXPECT_TRUE(cachedFiles().empty());
    EXPECT_TRUE(rows("select * from arts").empty());
}

// A new sync location makes the cached rows stale: every track and art is sent again. The devices
// row takes the new location and name, and there is still one row per track and per art.
TEST_P(SynchronizerTest, ChangedSyncLocationResendsEverything) {
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"})};
    sync(tracks, {"P"});
    transfer.reply["synclocation"] = "/storage/card";
    transfer.reply["devicename"] = "Renamed";
    EXPECT_EQ(sync(tracks, {"P"}),
              join({kOpening,
                    {"removePlaylists", "syncPlaylist P.m3u",
                     "syncMedia " + music("1.mp3") + " -> A/X/1.mp3",
                     "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg", "free"}}));
    EXPECT_EQ(rows("select * from devices"),
              (std::set<std::string>{"dev1|Renamed|2.3|/storage/card|e"}));
    EXPECT_EQ(rows("select count(*) from files"), (std::set<std::string>{"1"}));
    EXPECT_EQ(rows("select count(*) from arts"), (std::set<std::string>{"1"}));
}

// With the location unchanged, the stored devices row keeps its old name even though the device
// reports another.
TEST_P(SynchronizerTest, SameLocationKeepsTheStoredDeviceRow) {
    sync({track("A", "X", "1.mp3", {"P"})}, {"P"});
    transfer.reply["devicename"] = "Renamed";
    sync({track("A", "X", "1.mp3", {"P"})}, {"P"});
    EXPECT_EQ(rows("select devicename from devices"), (std::set<std::string>{"Pixel"}));
}

// Under protocol 2.0 each cached track is checked with refresh. Only "doesnotexist" and
// "sizemismatch" cause a resend; an empty answer or "exists" does not.
TEST_P(SynchronizerTest, ExistenceCheckOnlyFromProtocolTwo) {
    const std::vector<ITunesMediaFile> tracks{
        track("A", "X", "gone.mp3", {"P"}), track("A", "X", "short.mp3", {"P"}),
        track("A", "X", "empty-answer.mp3", {"P"}), track("A", "X", "fine.mp3", {"P"})};
    sync(tracks, {"P"});
    transfer.answers = {{"gone.mp3", "doesnotexist"},
                        {"short.mp3", "sizemismatch"},
                        {"empty-answer.mp3", ""},
                        {"fine.mp3", "exists"}};

    // Protocols "1.1" and "1.9.9" make no checks and resend nothing.
    for (const std::string protocol : {"1.1", "1.9.9"}) {
        transfer.reply["server.protocol.version"] = protocol;
        const Calls calls = sync(tracks, {"P"});
        for (const std::string& call : calls) {
            EXPECT_NE(call.substr(0, 5), "check") << protocol;
            EXPECT_NE(call.substr(0, 9), "syncMedia") << protocol;
        }
    }
    transfer.reply.erase("server.protocol.version");  // "1.1" by default
    // Nine calls are the five opening calls plus removePlaylists, syncPlaylist, syncArt and free:
    // with no protocol key the sync acts as under "1.1".
    EXPECT_EQ(sync(tracks, {"P"}).size(), 9u);

    transfer.reply["server.protocol.version"] = "2.0";
    // The A/X art is sent after the first resent track, gone.mp3, and before short.mp3.
    EXPECT_EQ(sync(tracks, {"P"}),
              join({kOpening,
                    {"check A/X/gone.mp3 refresh", "check A/X/short.mp3 refresh",
                     "check A/X/empty-answer.mp3 refresh", "check A/X/fine.mp3 refresh",
                     "removePlaylists", "syncPlaylist P.m3u",
                     "syncMedia " + music("gone.mp3") + " -> A/X/gone.mp3",
                     "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg",
                     "syncMedia " + music("short.mp3") + " -> A/X/short.mp3", "free"}}));
    EXPECT_EQ(transfer.mostPending, GetParam() ? 3u : 1u);
    // A re-sent track keeps its single row.
    EXPECT_EQ(rows("select count(*) from files"), (std::set<std::string>{"4"}));
}

// Each case puts its tracks in their own album ("X3", "X7", "X1") with no art and no playlists, so
// only track lines carry ".mp3". With 7 tracks, 100·1/7 = 14.28 gives 14 and 100·6/7 = 85.7 gives
// 85.
TEST_P(SynchronizerTest, PercentsTruncate) {
    const struct {
        int tracks;
        std::vector<int> percents;
    } cases[] = {{3, {33, 66, 100}}, {7, {14, 28, 42, 57, 71, 85, 100}}, {1, {100}}};
    for (const auto& c : cases) {
        std::vector<ITunesMediaFile> tracks;
        for (int i = 0; i < c.tracks; ++i) {
            tracks.push_back(track("A", "X" + std::to_string(c.tracks),
                                   std::to_string(c.tracks) + "-" + std::to_string(i) + ".mp3",
                                   {}, "audio", false));
        }
        sync(tracks, {});
        std::vector<int> percents;
        for (const std::string& report : callback.reports) {
            if (report.find(".mp3") != std::string::npos) percents.push_back(std::stoi(report));
        }
        EXPECT_EQ(percents, c.percents) << c.tracks << " tracks";
    }
}

// An album is keyed by artist and album, so "Same" by A and by B gets two art sends. Ten tracks
// without art produce exactly one log line for their album.
TEST_P(SynchronizerTest, ArtOncePerAlbumAndMissingArtLoggedOncePerAlbum) {
    std::vector<ITunesMediaFile> tracks;
    for (int i = 0; i < 10; ++i) tracks.push_back(track("A", "Same", "a" + std::to_string(i), {}));
    tracks.push_back(track("B", "Same", "b0", {}));  // same album name, other artist
    for (int i = 0; i < 10; ++i) {
        tracks.push_back(track("C", "NoArt", "c" + std::to_string(i), {}, "audio", false));
    }
    testing::internal::CaptureStderr();
    const Calls calls = sync(tracks, {});
    const std::string log = testing::internal::GetCapturedStderr();

    Calls arts;
    for (const std::string& call : calls) {
        if (call.rfind("syncArt", 0) == 0) arts.push_back(call);
    }
    EXPECT_EQ(arts, (Calls{"syncArt " + art("A-Same") + " -> A/Same/AlbumArt.jpg",
                           "syncArt " + art("B-Same") + " -> B/Same/AlbumArt.jpg"}));
    // Index 6 is the first call after the five opening calls and removePlaylists; no playlist is
    // sent since the list is empty.
    EXPECT_EQ(calls[6], "syncMedia " + music("a0") + " -> A/Same/a0");
    EXPECT_EQ(calls[7], arts[0]);
    const std::string missing = "SyncPlan : Failed to access art :" + art("C-NoArt") + "\n";
    std::size_t count = 0;
    // Each find starts one byte past the last match, so every occurrence of the line is counted.
    for (std::size_t at = log.find(missing); at != std::string::npos;
         at = log.find(missing, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(rows("select artist, album from arts"),
              (std::set<std::string>{"A|Same", "B|Same"}));
}

// A missing file is logged and counted as missing, and an empty one is logged and counted as
// skipped. Neither gets a cache row or a playlist entry.
TEST_P(SynchronizerTest, UnreadableAndMissingTracksAreSkippedAndNotListed) {
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "missing.mp3", {"P"}, nullptr),
                                              track("A", "X", "empty.mp3", {"P"}, ""),
                                              track("A", "X", "good.mp3", {"P"})};
    testing::internal::CaptureStderr();
    const Calls calls = sync(tracks, {"P"});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, join({kOpening,
                           {"removePlaylists", "syncPlaylist P.m3u",
                            "syncMedia " + music("good.mp3") + " -> A/X/good.mp3",
                            "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg", "free"}}));
    EXPECT_NE(log.find("Missing locally: " + music("missing.mp3")), std::string::npos);
    EXPECT_NE(log.find("Failed to read media file : " + music("empty.mp3")), std::string::npos);
    EXPECT_EQ(cachedFiles(), (std::set<std::string>{"A|X|good.mp3"}));
    EXPECT_EQ((std::vector<int>{summary.sent, summary.skipped, summary.missing}),
              (std::vector<int>{1, 1, 1}));
    // The playlist names only what the device holds: an entry without a file plays nothing.
    EXPECT_EQ(transfer.playlistBytes["P.m3u"], "#EXTM3U\n./A/X/good.mp3");
}

// The break comes while the offer of 3.mp3 is answered, so tracks 1 and 2 and their album art
// already have rows while B/Y has none. The exception leaves sync unchanged in type and message.
TEST_P(SynchronizerTest, FailureMidSyncThenNextSyncCompletes) {
    const std::vector<ITunesMediaFile> tracks{
        track("A", "X", "1.mp3", {"P"}), track("A", "X", "2.mp3", {"P"}),
        track("B", "Y", "3.mp3", {"P"}), track("B", "Y", "4.mp3", {"P"})};
    // The transfer raises before it would store the third track.
    transfer.failAt = "syncMedia " + music("3.mp3");
    transfer.raise = [] { throw media::CMediaDisconnectException("Broken pipe"); };
    try {
        sync(tracks, {"P"});
        FAIL() << "the error must leave sync";
    } catch (const media::CMediaDisconnectException& error) {
        EXPECT_EQ(error.message, "Broken pipe");
    }
    EXPECT_NE(transfer.calls.back(), "free");  // the owner frees the transfer
    EXPECT_EQ(cachedFiles(), (std::set<std::string>{"A|X|1.mp3", "A|X|2.mp3"}));
    EXPECT_EQ(rows("select artist, album from arts"), (std::set<std::string>{"A|X"}));

    // The next sync resends A/X art (resendArt) and sends 3.mp3, B/Y art and 4.mp3. After it,
    // `held` shows the device holding every file exactly once.
    const Calls calls = sync(tracks, {"P"});
    EXPECT_EQ(calls, join({kOpening,
                           {"removePlaylists", "syncPlaylist P.m3u",
                            "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg",
                            "syncMedia " + music("3.mp3") + " -> B/Y/3.mp3",
                            "syncArt " + art("B-Y") + " -> B/Y/AlbumArt.jpg",
                            "syncMedia " + music("4.mp3") + " -> B/Y/4.mp3", "free"}}));
    EXPECT_EQ(cachedFiles(),
              (std::set<std::string>{"A|X|1.mp3", "A|X|2.mp3", "B|Y|3.mp3", "B|Y|4.mp3"}));
    EXPECT_EQ(transfer.held, (std::set<std::string>{"A/X/1.mp3", "A/X/2.mp3", "A/X/AlbumArt.jpg",
                                                    "B/Y/3.mp3", "B/Y/4.mp3", "B/Y/AlbumArt.jpg"}));
}

// The break comes when removePlaylists is recorded, after every removal was sent but before any
// reply. The cache rows for the dropped tracks are already gone at that point.
TEST_P(SynchronizerTest, DeletionsCutOffAreSentAgain) {
    const ITunesMediaFile kept = track("A", "X", "1.mp3", {"Keep"});
    const ITunesMediaFile dropped = track("B", "Y", "2.mp3", {"Drop"});
    const ITunesMediaFile back = track("C", "Z", "3.mp3", {"Drop"});
    sync({kept, dropped, back}, {"Keep", "Drop"});
    // The connection breaks after the deletions went out, before the device answered anything.
    transfer.failAt = "removePlaylists";
    transfer.raise = [] { throw media::CMediaDisconnectException("Broken pipe"); };
    // Afterwards only the kept track's row remains in the cache.
    EXPECT_THROW(sync({kept}, {"Keep"}), media::CMediaDisconnectException);
    EXPECT_EQ(cachedFiles(), (std::set<std::string>{"A|X|1.mp3"}));
    // The next sync deletes them again, except the file wanted again (sent as new) and the art
    // of its album.
    EXPECT_EQ(sync({kept, back}, {"Keep"}),
              join({kOpening,
                    {"remove B/Y/2.mp3", "remove B/Y/AlbumArt.jpg", "removePlaylists",
                     "syncPlaylist Keep.m3u", "syncArt " + art("A-X") + " -> A/X/AlbumArt.jpg",
                     "syncMedia " + music("3.mp3") + " -> C/Z/3.mp3",
                     "syncArt " + art("C-Z") + " -> C/Z/AlbumArt.jpg", "free"}}));
    // Answered: nothing is sent again.
    EXPECT_EQ(sync({kept, back}, {"Keep"})[5], "removePlaylists");
}

// An empty file replaces the database, so the files table is missing. The CDBException leaves sync
// before any transfer call, so the cache is read before connecting.
TEST_P(SynchronizerTest, CacheErrorsLeaveSync) {
    std::filesystem::remove(dir.file("db.s3db"));
    dir.write("db.s3db", "");
    try {
        sync({track("A", "X", "1.mp3", {})}, {});
        FAIL() << "a cache without tables must fail the sync";
    } catch (const media::CDBException& error) {
        EXPECT_EQ(error.message, "no such table: files");
    }
    EXPECT_TRUE(transfer.calls.empty());
}

}  // namespace

// Pointing TMPDIR at a folder that does not exist makes writing the playlists fail. The sync must
// then throw before removing anything on the device.
TEST_P(SynchronizerTest, PlaylistThatCannotBeWrittenFailsTheSyncBeforeTheDeviceChanges) {
    const ITunesMediaFile kept = track("A", "X", "1.mp3", {"Mix"});
    sync({kept, track("B", "Y", "2.mp3", {"Old"})}, {"Mix", "Old"});
    // No temporary folder to write the playlists in.
    const char* const tmp = std::getenv("TMPDIR");
    const std::string saved = tmp != nullptr ? tmp : "";
    setenv("TMPDIR", dir.file("gone").c_str(), 1);
    try {
        sync({kept}, {"Mix"});
        ADD_FAILURE() << "the sync must not report success without its playlist";
    } catch (const media::CMediaException& error) {
        // what() gives only "error"; the detail, with the path and the system's reason, is in
        // `message`.
        EXPECT_STREQ(error.what(), "error");
        EXPECT_EQ(error.message, "cannot make a folder for the playlists in " + dir.file("gone") +
                                     ": No such file or directory");
    }
    // TMPDIR is restored, or unset if it was unset, so later tests write their playlists normally.
    if (tmp != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // Nothing deleted on the device: not the dropped track, not the playlists.
    EXPECT_EQ(transfer.calls, (Calls{"init", "getServerVersionInfo", "free"}));
}

TEST_P(SynchronizerTest, SummaryCountsWhatTheSyncDid) {
    const ITunesMediaFile present = track("A", "X", "1.mp3", {"P"});
    const ITunesMediaFile dropped = track("A", "X", "2.mp3", {"Old"});
    sync({present, dropped}, {"P", "Old"});
    const ITunesMediaFile fresh = track("B", "Y", "3.mp3", {"P"});
    const ITunesMediaFile refused = track("B", "Y", "4.mp3", {"P"});
    const ITunesMediaFile unreadable = track("B", "Y", "5.mp3", {"P"}, "");
    const ITunesMediaFile gone = track("B", "Y", "6.mp3", {"P"}, nullptr);
    transfer.decline = {"syncMedia " + music("4.mp3") + " -> B/Y/4.mp3"};
    sync({present, fresh, refused, unreadable, gone}, {"P"});
    EXPECT_EQ((std::vector<int>{summary.sent, summary.deleted, summary.present, summary.skipped,
                                summary.declined, summary.missing}),
              (std::vector<int>{1, 1, 1, 1, 1, 1}));
    EXPECT_FALSE(summary.checked);
    // Declined files are listed by device path, and no cache row is written for them.
    EXPECT_EQ(declined, (std::vector<std::string>{"B/Y/4.mp3"}));
    // Declined: no row, so the next sync offers it again.
    EXPECT_EQ(cachedFiles(), (std::set<std::string>{"A|X|1.mp3", "B|Y|3.mp3"}));
}

// The sending's figures: tracks of those to send, bytes of the files to send; a file the device
// declines leaves the total, as it is not sent.
TEST_P(SynchronizerTest, FilesReportsCountTracksAndBytes) {
    // The file contents set the byte counts: 5, 7 and 3 bytes, and each art file holds "jpeg", 4
    // bytes.
    const ITunesMediaFile present = track("A", "X", "1.mp3", {"P"}, "12345");
    sync({present}, {"P"});
    const ITunesMediaFile fresh = track("B", "Y", "2.mp3", {"P"}, "1234567");
    const ITunesMediaFile declines = track("B", "Y", "3.mp3", {"P"}, "123");
    transfer.decline = {"syncMedia " + music("3.mp3") + " -> B/Y/3.mp3"};
    sync({present, fresh, declines}, {"P"});
    const std::vector<SyncStatusCallback::Files>& files = callback.files;
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front().tracksToSend, 2);
    // Two tracks and two albums' art ("jpeg" each), as planned.
    EXPECT_EQ(files.front().bytesToSend, 7 + 3 + 4 + 4);
    // Bytes and tracks done never go down from one snapshot to the next.
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_GE(files[i].bytesDone, files[i - 1].bytesDone);
        EXPECT_GE(files[i].tracksDone, files[i - 1].tracksDone);
    }
    EXPECT_EQ(files.back().tracksDone, 2);
    // The decline drops 3.mp3's 3 bytes from the total, so the last snapshot shows 15 bytes to
    // send and 15 done.
    EXPECT_EQ(files.back().bytesDone, 7 + 4 + 4);
    EXPECT_EQ(files.back().bytesToSend, files.back().bytesDone);
    EXPECT_EQ(files.back().album, "Y");
}

// A preview names exactly what the sync then sends and deletes, whatever the cache, the journal
// and the device hold, with either art policy.
TEST_P(SynchronizerTest, PreviewAgreesWithTheSync) {
    // The cases below build each state from these tracks, including a clash of "a/x/1.MP3" with
    // "A/X/1.mp3" and a file that is missing or empty here.
    const ITunesMediaFile a1 = track("A", "X", "1.mp3", {"P"});
    const ITunesMediaFile a2 = track("A", "X", "2.mp3", {"P"});
    const ITunesMediaFile b3 = track("B", "Y", "3.mp3", {"Q"});
    const ITunesMediaFile clash = track("a", "x", "1.MP3", {"P"});  // the device's 1.mp3 again
    const ITunesMediaFile gone = track("C", "Z", "gone.mp3", {"P"}, nullptr);
    const ITunesMediaFile empty = track("C", "Z", "empty.mp3", {"P"}, "");
    using Step = std::function<void()>;
    const struct {
        const char* state;
        Step before;  // brings the cache, the journal and the device to the state
        std::vector<ITunesMediaFile> tracks;
        std::vector<std::string> lists;
    } cases[] = {
        {"a new device", [] {}, {a1, a2, b3}, {"P", "Q"}},
        {"nothing changed", [&] { sync({a1, a2, b3}, {"P", "Q"}); }, {a1, a2, b3}, {"P", "Q"}},
        {"a playlist dropped", [&] { sync({a1, a2, b3}, {"P", "Q"}); }, {a1, a2}, {"P"}},
        {"everything dropped", [&] { sync({a1, b3}, {"P", "Q"}); }, {}, {}},
        {"the device lost files",
         [&] {
             sync({a1, a2, b3}, {"P", "Q"});
             transfer.reply["server.protocol.version"] = "2.0";
             transfer.answers = {{"1.mp3", "doesnotexist"},
                                 {"3.mp3", "sizemismatch"},
                                 {"AlbumArt.jpg", "doesnotexist"}};
         },
         {a1, a2, b3},
         {"P", "Q"}},
        {"deletions cut off",
         [&] {
             sync({a1, a2, b3}, {"P", "Q"});
             transfer.failAt = "removePlaylists";
             transfer.raise = [] { throw media::CMediaDisconnectException("Broken pipe"); };
             EXPECT_THROW(sync({a1}, {"P"}), media::CMediaDisconnectException);
         },
         {a1, b3},
         {"P", "Q"}},
        {"names that meet on the device", [] {}, {a1, clash, a2}, {"P"}},
        {"files missing or unreadable here", [] {}, {a1, gone, empty}, {"P"}},
        {"another sync location",
         [&] {
             sync({a1, b3}, {"P", "Q"});
             transfer.reply["synclocation"] = "/storage/card";
         },
         {a1, a2},
         {"P"}},
    };
    // Each state is run under both art policies, from a fresh database, with no
    // pending-removals.json and a fresh transfer, so no case sees another's leftovers.
    for (const bool everyArt : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.state) + (everyArt ? ", every art" : ", changed art"));
            dir.copyTemplateDb();
            std::filesystem::remove(dir.file("pending-removals.json"));
            // Replacing the whole transfer resets `reply`, `answers`, `failAt`, `raise`, `held`
            // and the reply queue together.
            transfer = RecordingTransfer();
            resendArt = everyArt;
            c.before();

            // Preview runs first on the same state, so the sync that follows must match what it
            // planned.
            const Synchronizer::Preview planned = preview(c.tracks, c.lists);
            const Calls calls = sync(c.tracks, c.lists);
            std::vector<std::string> sent;
            std::vector<std::string> removed;
            // The bytes the sync read from the files it sent, as their sizes say.
            uint64_t sentBytes = 0;
            // Media and art calls carry " -> " and syncPlaylist does not, so playlists are counted
            // neither as sends nor as bytes. The local path lies between the first space and the
            // arrow.
            for (const std::string& call : calls) {
                const std::size_t arrow = call.find(" -> ");
                if (call.rfind("sync", 0) == 0 && arrow != std::string::npos) {
                    sent.push_back(call.substr(arrow + 4));
                    const std::size_t from = call.find(' ') + 1;
                    sentBytes += std::filesystem::file_size(call.substr(from, arrow - from));
                } else if (call.rfind("remove ", 0) == 0) {
                    removed.push_back(call.substr(7));
                }
            }
            // Sends and removals must match in order as well as in content, and the planned bytes
            // must equal the sizes of the local files actually sent.
            EXPECT_EQ(planned.send, sent);
            EXPECT_EQ(planned.remove, removed);
            EXPECT_EQ(planned.sendBytes, sentBytes);
            EXPECT_EQ((std::vector<int>{planned.present, planned.skipped, planned.missing}),
                      (std::vector<int>{summary.present, summary.skipped, summary.missing}));
        }
    }
}

// Runs every test once with pipelining off and once with it on, named "OneAtATime" and "Pipelined"
// in test output.
INSTANTIATE_TEST_SUITE_P(Modes, SynchronizerTest, testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Pipelined" : "OneAtATime");
                         });
