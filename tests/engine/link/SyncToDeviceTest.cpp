// Whole syncs through WifiTransfer to the reference device server, checked against the folder
// the server keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "link/WifiTransfer.h"
#include "media/CMediaException.h"
#include "media/Synchronizer.h"
#include "support/CacheRows.h"
#include "support/DeviceFixture.h"

namespace {

using itunesinfo::ITunesMediaFile;
using testsupport::DeviceFixture;
using testsupport::TempDir;
using Tree = std::map<std::string, std::string>;

class QuietCallback : public SyncStatusCallback {
  public:
    void onSyncStatus(int, std::string message) override { reports.push_back(message); }
    std::vector<std::string> reports;
};

// Each test gets its own cache folder seeded from the template database, a library folder for
// source files and a device server. They live for the whole test, so several sync() calls share
// one cache and one device.
class SyncToDeviceTest : public testing::Test {
  protected:
    SyncToDeviceTest() { work.copyTemplateDb(); }

    // Writes the track under "artist-album/file" in the library and the album's art as
    // "<album>.jpg" holding "art of <album>"; tracks of the same album rewrite the same art file
    // with the same text. The size given to ITunesMediaFile is the byte count of the content.
    ITunesMediaFile track(const std::string& artist, const std::string& album,
                          const std::string& file, const std::string& bytes,
                          std::vector<std::string> playlists) {
        const std::string location = library.write(artist + "-" + album + "/" + file, bytes);
        const std::string art = library.write(album + ".jpg", "art of " + album);
        return ITunesMediaFile(artist, album, file, static_cast<int64_t>(bytes.size()), location,
                               art, std::move(playlists));
    }

    // A new WifiTransfer is made on each call, so every sync is its own session; what carries over
    // between calls is the cache in work and the files on the device.
    void sync(const std::vector<ITunesMediaFile>& tracks, const std::vector<std::string>& lists,
              Synchronizer::Options options = {}) {
        WifiTransfer transfer(&cancel);
        transfer.setHost("127.0.0.1");
        transfer.setPort(device.port());
        Synchronizer synchronizer(transfer, tracks, lists, work.path().string());
        synchronizer.setOptions(options);
        synchronizer.sync(&callback);
    }

    TempDir work;
    TempDir library;
    DeviceFixture device;
    QuietCallback callback;
    int cancel = 0;
};

TEST_F(SyncToDeviceTest, SyncAgainThenDropAPlaylist) {
    const std::string big(5000, 'b');
    const std::vector<ITunesMediaFile> tracks{
        track("AC/DC", "Back in Black", "01 Hells Bells.mp3", big, {"Rock"}),
        track("AC/DC", "Back in Black", "02 Shoot.mp3", "shoot", {"Rock", "Mix"}),
        track("Bj\xc3\xb6rk", "Post: Live", "03 Army.flac", std::string(2048, 'a'), {"Mix"}),
    };
    // Names are mapped for the device: "AC/DC" becomes "AC_DC" and "Post: Live" becomes "Post_
    // Live", while the UTF-8 "ö" stays. Each album gets an AlbumArt.jpg, and each playlist an .m3u
    // of "./" paths in track order with no final newline.
    sync(tracks, {"Rock", "Mix"});
    const Tree first{
        {"AC_DC/Back in Black/01 Hells Bells.mp3", big},
        {"AC_DC/Back in Black/02 Shoot.mp3", "shoot"},
        {"AC_DC/Back in Black/AlbumArt.jpg", "art of Back in Black"},
        {"Bj\xc3\xb6rk/Post_ Live/03 Army.flac", std::string(2048, 'a')},
        {"Bj\xc3\xb6rk/Post_ Live/AlbumArt.jpg", "art of Post: Live"},
        {"playlists/Rock.m3u",
         "#EXTM3U\n./AC_DC/Back in Black/01 Hells Bells.mp3\n./AC_DC/Back in Black/02 Shoot.mp3"},
        {"playlists/Mix.m3u",
         "#EXTM3U\n./AC_DC/Back in Black/02 Shoot.mp3\n./Bj\xc3\xb6rk/Post_ Live/03 Army.flac"},
    };
    EXPECT_EQ(device.tree(), first);
    // One syncmedia per track; the art and the playlists travel by other commands.
    EXPECT_EQ(device.commands("syncmedia"), 3u);

    // The device app speaks protocol 2.0, so each cached track is checked, none is sent.
    sync(tracks, {"Rock", "Mix"});
    EXPECT_EQ(device.commands("syncmedia"), 3u);
    // Three checks, one for each of the three cached tracks.
    EXPECT_EQ(device.commands("check_and_refresh_existing"), 3u);
    EXPECT_EQ(device.tree(), first);

    // A track lost on the device is sent again.
    std::filesystem::remove(device.root() / "AC_DC/Back in Black/02 Shoot.mp3");
    sync(tracks, {"Rock", "Mix"});
    // Only the lost track is sent again, which raises the count from 3 to 4.
    EXPECT_EQ(device.commands("syncmedia"), 4u);
    EXPECT_EQ(device.tree(), first);

    // Dropping the Björk track and the Mix playlist removes that track, its art, Mix.m3u and the
    // emptied artist folder, and keeps the rest.
    sync({tracks[0], tracks[1]}, {"Rock"});
    EXPECT_EQ(device.tree(), (Tree{{"AC_DC/Back in Black/01 Hells Bells.mp3", big},
                                   {"AC_DC/Back in Black/02 Shoot.mp3", "shoot"},
                                   {"AC_DC/Back in Black/AlbumArt.jpg", "art of Back in Black"},
                                   {"playlists/Rock.m3u", first.at("playlists/Rock.m3u")}}));
    // Emptied folders go with their last file.
    EXPECT_FALSE(std::filesystem::exists(device.root() / "Bj\xc3\xb6rk"));
}

TEST_F(SyncToDeviceTest, PipelinedSyncSendsOnlyWhatIsMissingOrChanged) {
    // A window of two checks: several windows. Art only when it changed.
    const Synchronizer::Options pipelined{.pipelining = true, .window = 2, .resendArt = false};
    std::vector<ITunesMediaFile> tracks;
    Tree want;
    for (int i = 1; i <= 6; ++i) {
        const std::string album = i <= 3 ? "First" : "Second";
        const std::string file = std::to_string(i) + ".mp3";
        // Sizes run from 1500 to 9000 bytes, and each track is filled with its own letter, from
        // 'b' to 'g'.
        tracks.push_back(track("A", album, file, std::string(1500 * i, 'a' + i), {"P"}));
        want["A/" + album + "/" + file] = std::string(1500 * i, 'a' + i);
    }
    want["A/First/AlbumArt.jpg"] = "art of First";
    want["A/Second/AlbumArt.jpg"] = "art of Second";
    std::string playlist = "#EXTM3U";
    for (const ITunesMediaFile& t : tracks)
        playlist += "\n./A/" + t.getAlbum() + "/" + t.getFileName();
    want["playlists/P.m3u"] = playlist;

    sync(tracks, {"P"}, pipelined);
    EXPECT_EQ(device.tree(), want);
    EXPECT_EQ(device.commands("syncmedia"), 6u);
    // Art is sent once per album, and there are two albums.
    EXPECT_EQ(device.commands("syncart"), 2u);

    // Nothing changed: six track checks and two art checks, nothing sent.
    sync(tracks, {"P"}, pipelined);
    EXPECT_EQ(device.commands("check_and_refresh_existing"), 8u);
    EXPECT_EQ(device.commands("syncmedia"), 6u);
    EXPECT_EQ(device.commands("syncart"), 2u);
    EXPECT_EQ(device.tree(), want);

    // A track lost in the middle of a window and an album's new art: exactly those go again.
    std::filesystem::remove(device.root() / "A/First/3.mp3");
    // Rewriting the library art changes Second's album art, which the next sync must notice.
    library.write("Second.jpg", "new art of Second");
    want["A/Second/AlbumArt.jpg"] = "new art of Second";
    sync(tracks, {"P"}, pipelined);
    // Each count rises by one: one for the removed 3.mp3 and one for Second's new art.
    EXPECT_EQ(device.commands("syncmedia"), 7u);
    EXPECT_EQ(device.commands("syncart"), 3u);
    EXPECT_EQ(device.tree(), want);

    // Art lost on the device is sent again too.
    std::filesystem::remove(device.root() / "A/First/AlbumArt.jpg");
    sync(tracks, {"P"}, pipelined);
    EXPECT_EQ(device.commands("syncmedia"), 7u);
    // Art removed on the device is sent again even though the library copy is unchanged, so
    // syncart rises to 4 while syncmedia stays at 7.
    EXPECT_EQ(device.commands("syncart"), 4u);
    EXPECT_EQ(device.tree(), want);
}

TEST_F(SyncToDeviceTest, CancelledSyncIsCompletedByTheNext) {
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", "one", {"P"}),
                                              track("A", "X", "2.mp3", "two", {"P"})};
    // A nonzero cancel flag, which sync() hands to its WifiTransfer by address, stops the run at
    // its first transfer.
    cancel = 1;
    EXPECT_THROW(sync(tracks, {"P"}), media::CCancelException);
    // The first file sent, the playlist, was cancelled: nothing reached the device.
    EXPECT_EQ(device.tree(), (Tree{}));
    cancel = 0;
    // With cancel cleared, the same call sends the tracks, the art and the playlist in full.
    sync(tracks, {"P"});
    EXPECT_EQ(device.tree(), (Tree{{"A/X/1.mp3", "one"},
                                   {"A/X/2.mp3", "two"},
                                   {"A/X/AlbumArt.jpg", "art of X"},
                                   {"playlists/P.m3u", "#EXTM3U\n./A/X/1.mp3\n./A/X/2.mp3"}}));
}

// Every row of every table of the cache, as text: what a dry run must leave as it was.
std::string cacheContent(const std::string& path) {
    // Tables come in name order and rows sorted by their first three columns, so two dumps of the
    // same content give the same text whatever order the database returns.
    std::string dump;
    for (const auto& table : testsupport::queryRows(
             path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        dump += "[" + table[0] + "]\n";
        for (const std::string& line :
             testsupport::queryLines(path, "SELECT * FROM \"" + table[0] + "\" ORDER BY 1, 2, 3")) {
            dump += line + "\n";
        }
    }
    return dump;
}

// The files a stretch of the command log sends ("syncmedia", "syncart") or deletes, as
// "artist/album/file name".
struct Commanded {
    std::vector<std::string> sent;
    std::vector<std::string> deleted;
};
// Each log line is scanned for quoted "key" : "value" pairs. A line whose command is syncmedia or
// syncart adds "artist/album/filename" to sent, a delete adds it to deleted, and any other line
// adds nothing, with log order kept. For example, a delete with artist B, album Dropped and
// filename 3.mp3 gives "B/Dropped/3.mp3". A missing field leaves its part empty.
Commanded commanded(const std::string& log) {
    static const std::regex field("\"(album|artist|command|filename)\" : \"([^\"]*)\"");
    Commanded result;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        for (std::sregex_iterator at(line.begin(), line.end(), field), end; at != end; ++at) {
            fields[(*at)[1]] = (*at)[2];
        }
        const std::string file =
            fields["artist"] + "/" + fields["album"] + "/" + fields["filename"];
        if (fields["command"] == "syncmedia" || fields["command"] == "syncart") {
            result.sent.push_back(file);
        } else if (fields["command"] == "delete") {
            result.deleted.push_back(file);
        }
    }
    return result;
}

TEST_F(SyncToDeviceTest, DryRunChangesNothingAndForetellsTheSync) {
    // Both modes run, each pass with a fresh cache and a fresh device.
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        TempDir cacheDir;
        cacheDir.copyTemplateDb();
        DeviceFixture target;
        // resendArt follows the mode: one command at a time resends art and pipelined does not,
        // which is why the expected sends below differ.
        const Synchronizer::Options options{.pipelining = pipelined, .window = 2, .resendArt = !pipelined};
        // Either previews, which the checks below require to leave the device untouched, or syncs;
        // a real sync returns a default Preview that is never read.
        const auto run = [&](const std::vector<ITunesMediaFile>& tracks,
                             const std::vector<std::string>& lists, bool dry) {
            WifiTransfer transfer(&cancel);
            transfer.setHost("127.0.0.1");
            transfer.setPort(target.port());
            Synchronizer synchronizer(transfer, tracks, lists, cacheDir.path().string());
            synchronizer.setOptions(options);
            Synchronizer::Preview preview;
            if (dry) {
                preview = synchronizer.preview(&callback);
            } else {
                synchronizer.sync(&callback);
            }
            return preview;
        };
        const ITunesMediaFile kept1 = track("A", "Kept", "1.mp3", "one", {"Rock"});
        const ITunesMediaFile lost = track("A", "Kept", "2.mp3", "two", {"Rock"});
        const ITunesMediaFile dropped = track("B", "Dropped", "3.mp3", "three", {"Mix"});
        const ITunesMediaFile added = track("C", "New", "4.mp3", "four", {"Rock"});
        // Its location names a file that was never written and it has no art, so it shows up in
        // neither list of expected sends below.
        const ITunesMediaFile unreadable = ITunesMediaFile(
            "C", "New", "5.mp3", 4, (library.path() / "gone.mp3").string(), "", {"Rock"});
        // The first full sync leaves the device and the cache holding tracks 1, 2 and 3 with their
        // art and both playlists.
        run({kept1, lost, dropped}, {"Rock", "Mix"}, false);

        // The device lost a track, the sync list drops a playlist and a playlist gained tracks.
        std::filesystem::remove(target.root() / "A/Kept/2.mp3");
        const std::vector<ITunesMediaFile> now{kept1, lost, added, unreadable};
        const Tree deviceBefore = target.tree();
        const std::string cacheBefore = cacheContent(cacheDir.file("db.s3db"));
        const std::size_t logBefore = target.commandLog().size();
        // Reads the removal journal whole; if the file does not exist, the stream fails and the
        // text is empty, so before and after can still be compared.
        const auto journal = [&] {
            std::ifstream in(cacheDir.file("pending-removals.json"), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string journalBefore = journal();

        // The dry run must leave the device tree, the cache and the journal exactly as captured
        // above.
        const Synchronizer::Preview preview = run(now, {"Rock"}, true);
        EXPECT_EQ(target.tree(), deviceBefore);
        EXPECT_EQ(cacheContent(cacheDir.file("db.s3db")), cacheBefore);
        EXPECT_EQ(journal(), journalBefore);
        const std::string asked = target.commandLog().substr(logBefore);
        // Checks were asked only with dorefresh "no", so nothing on the device was refreshed.
        EXPECT_EQ(asked.find("\"dorefresh\" : \"yes\""), std::string::npos) << asked;
        EXPECT_NE(asked.find("\"dorefresh\" : \"no\""), std::string::npos) << asked;
        EXPECT_TRUE(commanded(asked).sent.empty()) << asked;
        EXPECT_TRUE(commanded(asked).deleted.empty()) << asked;
        EXPECT_EQ(preview.present, 1);
        EXPECT_EQ(preview.skipped, 0);
        EXPECT_EQ(preview.missing, 1);

        const std::size_t syncFrom = target.commandLog().size();
        run(now, {"Rock"}, false);
        const Commanded done = commanded(target.commandLog().substr(syncFrom));
        // The preview's lists equal, in the same order, what the real sync then sent and deleted.
        EXPECT_EQ(preview.send, done.sent);
        EXPECT_EQ(preview.remove, done.deleted);
        // Art is sent every time one command at a time, only when new or changed when pipelined, with art only when it changed.
        const std::vector<std::string> sends =
            pipelined ? std::vector<std::string>{"A/Kept/2.mp3", "C/New/4.mp3", "C/New/AlbumArt.jpg"}
                 : std::vector<std::string>{"A/Kept/AlbumArt.jpg", "A/Kept/2.mp3", "C/New/4.mp3",
                                            "C/New/AlbumArt.jpg"};
        EXPECT_EQ(done.sent, sends);
        // Dropping Mix removes its only track and that album's art from the device.
        EXPECT_EQ(done.deleted,
                  (std::vector<std::string>{"B/Dropped/3.mp3", "B/Dropped/AlbumArt.jpg"}));
    }
}

}  // namespace
