// What a sync leaves on the reference device server when the library is not as tidy as the
// engine would like: files missing on this computer, tracks whose names meet on the device,
// names too long for phone storage, two syncs at once. Every check reads the server's folder.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "link/WifiTransfer.h"
#include "media/CMediaException.h"
#include "media/Synchronizer.h"
#include "support/DeviceFixture.h"

namespace {

using itunesinfo::ITunesMediaFile;
using testsupport::DeviceFixture;
using testsupport::TempDir;
using Tree = std::map<std::string, std::string>;

// Runs `at` once, when the sync reports the message `when`: the seam where a test does
// something else in the middle of a sync.
class SeamCallback : public SyncStatusCallback {
  public:
    void onSyncStatus(int, std::string message) override {
        if (at && message == when) {
            const std::function<void()> run = std::move(at);
            at = nullptr;
            run();
        }
    }
    std::string when;
    std::function<void()> at;
};

DeviceOptions withProtocol(const std::string& protocol) {
    DeviceOptions options;
    options.protocol = protocol;
    return options;
}

class SynchronizerOnDeviceTest : public testing::Test {
  protected:
    SynchronizerOnDeviceTest() { work.copyTemplateDb(); }

    // A track whose file lies at `path` under the library folder.
    ITunesMediaFile track(const std::string& artist, const std::string& album,
                          const std::string& path, std::vector<std::string> playlists) {
        const std::string location = library.write(path, "bytes of " + path);
        const std::string name = std::filesystem::path(path).filename().string();
        return ITunesMediaFile(artist, album, name, 0, location, "", std::move(playlists));
    }

    Synchronizer::Summary sync(DeviceFixture& target, const std::vector<ITunesMediaFile>& tracks,
                               const std::vector<std::string>& lists,
                               Synchronizer::Options options = {},
                               SyncStatusCallback* callback = nullptr,
                               std::vector<std::vector<std::string>> entries = {}) {
        WifiTransfer transfer(&cancel);
        transfer.setHost("127.0.0.1");
        transfer.setPort(target.port());
        Synchronizer synchronizer(transfer, tracks, lists, work.path().string());
        synchronizer.setOptions(options);
        synchronizer.setPlaylistEntries(std::move(entries));
        SeamCallback quiet;
        synchronizer.sync(callback != nullptr ? callback : &quiet);
        return synchronizer.getSummary();
    }

    // The music files the device holds (no art, no playlists), path -> bytes.
    static Tree music(const DeviceFixture& target) { return music(target.tree()); }
    static Tree music(const Tree& tree) {
        Tree found;
        for (const auto& [path, bytes] : tree) {
            if (path.rfind("playlists/", 0) != 0) found[path] = bytes;
        }
        return found;
    }

    static std::vector<std::string> entries(const DeviceFixture& target, const std::string& name) {
        std::istringstream lines(target.tree().at("playlists/" + name + ".m3u"));
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);) {
            if (line != "#EXTM3U") found.push_back(line.substr(2));  // without "./"
        }
        return found;
    }

    TempDir work;
    TempDir library;
    DeviceFixture device;
    int cancel = 0;
};

TEST_F(SynchronizerOnDeviceTest, MissingLocalFilesKeepTheDevicesCopies) {
    std::vector<ITunesMediaFile> tracks;
    for (int i = 1; i <= 4; ++i) {
        tracks.push_back(track("A", "X", "drive/A/X/" + std::to_string(i) + ".mp3", {"P"}));
    }
    sync(device, tracks, {"P"});
    const Tree before = device.tree();
    ASSERT_EQ(music(device).size(), 4u);

    // One file gone here: the device keeps its copy, and the playlist still names it.
    std::filesystem::remove(library.file("drive/A/X/2.mp3"));
    const Synchronizer::Summary summary = sync(device, tracks, {"P"});
    EXPECT_EQ(device.tree(), before);
    EXPECT_EQ(summary.missing, 1);
    EXPECT_EQ(summary.present, 4);
    EXPECT_EQ(summary.deleted, 0);

    // The music drive is not mounted: refused before the device is touched, naming the folder.
    std::filesystem::rename(library.file("drive"), library.file("elsewhere"));
    try {
        sync(device, tracks, {"P"});
        ADD_FAILURE() << "a sync without its music must not run";
    } catch (const media::CMissingMusicException& error) {
        EXPECT_STREQ(error.what(), "error_missing");
        EXPECT_EQ(error.message, "4 of 4 tracks have no file on this computer; " +
                                     library.file("drive") + " is missing");
    }
    EXPECT_EQ(device.tree(), before);
}

TEST_F(SynchronizerOnDeviceTest, TracksWhoseNamesMeetOnTheDeviceKeepFilesOfTheirOwn) {
    const std::string longAlbum = [] {
        std::string text;
        for (int i = 0; i < 95; ++i) text += "\xe6\x97\xa5";  // 285 bytes
        return text;
    }();
    // Pairs that clean, fold or cut to the same device path.
    const struct {
        const char* what;
        std::string artist1, artist2, album1, album2, file1, file2;
    } pairs[] = {
        {"untagged", "unknown", "unknown", "unknown", "unknown", "01.mp3", "01.mp3"},
        {"trailing blank", "Art", "Art ", "X", "X", "a.mp3", "a.mp3"},
        {"slash and underscore", "AC/DC", "AC_DC", "X", "X", "b.mp3", "b.mp3"},
        {"letter case", "Case", "CASE", "X", "x", "c.mp3", "C.MP3"},
        {"NFC and NFD", "Caf\xc3\xa9", "Cafe\xcc\x81", "X", "X", "d.mp3", "d.mp3"},
        {"too long", "L", "L", longAlbum + "1", longAlbum + "2", "e.mp3", "e.mp3"},
    };
    std::vector<ITunesMediaFile> tracks;
    std::vector<ITunesMediaFile> firsts;
    for (const auto& pair : pairs) {
        firsts.push_back(track(pair.artist1, pair.album1,
                               std::string("CD1/") + pair.what + "/" + pair.file1, {"P"}));
        tracks.push_back(firsts.back());
        tracks.push_back(track(pair.artist2, pair.album2,
                               std::string("CD2/") + pair.what + "/" + pair.file2, {"P"}));
    }
    sync(device, tracks, {"P"});

    // Every track has a file of its own holding its bytes, and the playlist names each once.
    std::set<std::string> contents;
    for (const auto& [path, bytes] : music(device)) contents.insert(bytes);
    EXPECT_EQ(contents.size(), tracks.size());
    const std::vector<std::string> listed = entries(device, "P");
    EXPECT_EQ(listed.size(), tracks.size());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), tracks.size());
    for (const std::string& entry : listed) {
        EXPECT_EQ(device.tree().count(entry), 1u) << entry;
        std::size_t start = 0;
        for (std::size_t slash = entry.find('/'); start <= entry.size();
             slash = entry.find('/', start)) {
            if (slash == std::string::npos) slash = entry.size();
            EXPECT_LE(slash - start, 255u) << entry;
            start = slash + 1;
        }
    }
    EXPECT_EQ(std::count_if(
                  listed.begin(), listed.end(),
                  [](const std::string& entry) { return entry == "unknown/unknown/01 (2).mp3"; }),
              1);

    // Settled: the next sync sends nothing, whatever the tracks' order.
    const Tree settled = device.tree();
    std::vector<ITunesMediaFile> reversed(tracks.rbegin(), tracks.rend());
    EXPECT_EQ(sync(device, reversed, {"P"}).sent, 0);
    EXPECT_EQ(music(device), music(settled));

    // Dropping one of each pair leaves the other's file where it was.
    sync(device, firsts, {"P"});
    Tree kept;
    for (const std::string& entry : entries(device, "P")) kept[entry] = settled.at(entry);
    EXPECT_EQ(kept.size(), firsts.size());
    EXPECT_EQ(music(device), kept);
}

TEST_F(SynchronizerOnDeviceTest, ANameTheDeviceRefusesIsSkippedAndNamed) {
    // The server keeps its files being received in a folder of this name.
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        DeviceFixture target;
        const ITunesMediaFile refused = track(".quillory-parts", "X", "r.mp3", {"P"});
        const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"}), refused,
                                                  track("B", "Y", "2.mp3", {"P"})};
        WifiTransfer transfer(&cancel);
        transfer.setHost("127.0.0.1");
        transfer.setPort(target.port());
        Synchronizer synchronizer(transfer, tracks, {"P"}, work.path().string());
        synchronizer.setOptions({.pipelining = pipelined, .window = 2, .resendArt = !pipelined});
        SeamCallback quiet;
        synchronizer.sync(&quiet);
        EXPECT_EQ(synchronizer.getDeclinedFiles(),
                  (std::vector<std::string>{".quillory-parts/X/r.mp3"}));
        EXPECT_EQ(synchronizer.getSummary().sent, 2);
        EXPECT_EQ(music(target),
                  (Tree{{"A/X/1.mp3", "bytes of 1.mp3"}, {"B/Y/2.mp3", "bytes of 2.mp3"}}));
    }
}

TEST_F(SynchronizerOnDeviceTest, AFileTheDeviceDoesNotConfirmIsOfferedAgain) {
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        // The device takes the first track's bytes, then answers neither "ok" nor "fail"; it
        // cannot be asked per file, so only a missing cache row brings the track back.
        DeviceOptions options = withProtocol("1.1");
        ASSERT_TRUE(options.fault.parse("other-second-response:syncmedia"));
        DeviceFixture target(options);
        const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"}),
                                                  track("A", "X", "2.mp3", {"P"})};
        Synchronizer::Summary summary =
            sync(target, tracks, {"P"}, {.pipelining = pipelined, .window = 2, .resendArt = !pipelined});
        EXPECT_EQ(summary.sent, 1);
        EXPECT_EQ(summary.declined, 1);
        EXPECT_EQ(music(target).count("A/X/1.mp3"), 0u);
        summary =
            sync(target, tracks, {"P"}, {.pipelining = pipelined, .window = 2, .resendArt = !pipelined});
        EXPECT_EQ(summary.sent, 1);
        EXPECT_EQ(music(target).size(), 2u);
    }
}

TEST_F(SynchronizerOnDeviceTest, PlaylistsKeepTheirOwnOrderAndRepeats) {
    const ITunesMediaFile a = track("A", "X", "a.mp3", {"First", "Second"});
    const ITunesMediaFile b = track("A", "X", "b.mp3", {"First", "Second"});
    const ITunesMediaFile c = track("A", "X", "c.mp3", {"First", "Second"});
    // A control byte in a file name would split the playlist line that names it.
    const ITunesMediaFile odd = track("A", "X", "odd\nname\r.mp3", {"Second"});
    sync(device, {a, b, c, odd}, {"First", "Second"}, {}, nullptr,
         {{c.getLocation(), a.getLocation(), b.getLocation(), c.getLocation()},
          {a.getLocation(), odd.getLocation(), b.getLocation(), c.getLocation()}});
    EXPECT_EQ(entries(device, "First"),
              (std::vector<std::string>{"A/X/c.mp3", "A/X/a.mp3", "A/X/b.mp3", "A/X/c.mp3"}));
    EXPECT_EQ(entries(device, "Second"), (std::vector<std::string>{"A/X/a.mp3", "A/X/odd_name_.mp3",
                                                                   "A/X/b.mp3", "A/X/c.mp3"}));
    EXPECT_EQ(device.tree().at("A/X/odd_name_.mp3"), "bytes of odd\nname\r.mp3");
}

TEST_F(SynchronizerOnDeviceTest, SecondSyncToTheSameDeviceIsRefused) {
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"})};
    SeamCallback seam;
    seam.when = "Checking pre-synced files";
    bool refused = false;
    seam.at = [&] {
        try {
            sync(device, tracks, {"P"});
        } catch (const media::CDeviceBusyException& error) {
            refused = true;
            EXPECT_STREQ(error.what(), "error_busy");
        }
    };
    sync(device, tracks, {"P"}, {}, &seam);
    EXPECT_TRUE(refused);
    EXPECT_EQ(music(device).size(), 1u);
    // Once it is over, the device is free again.
    EXPECT_NO_THROW(sync(device, tracks, {"P"}));
}

TEST_F(SynchronizerOnDeviceTest, SyncsToTwoDevicesAtOnceKeepToThemselves) {
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        DeviceFixture first(withProtocol("1.1"));
        DeviceFixture second(withProtocol("1.1"));
        const Synchronizer::Options options{.pipelining = pipelined, .window = 2, .resendArt = !pipelined};
        const ITunesMediaFile a1 = track("A", "X", "a1.mp3", {"Mix"});
        const ITunesMediaFile a2 = track("A", "X", "a2.mp3", {"Mix"});
        const ITunesMediaFile b1 = track("B", "Y", "b1.mp3", {"Mix"});
        const ITunesMediaFile b2 = track("B", "Y", "b2.mp3", {"Mix"});
        sync(first, {a1, a2}, {"Mix"}, options);
        sync(second, {b1, b2}, {"Mix"}, options);

        // While the first sync sends its playlist, a whole sync to the other device runs, with
        // a playlist of the same name that drops a track.
        SeamCallback seam;
        seam.when = "Mix.m3u";
        seam.at = [&] { sync(second, {b1}, {"Mix"}, options); };
        sync(first, {a1, a2}, {"Mix"}, options, &seam);
        EXPECT_EQ(entries(first, "Mix"), (std::vector<std::string>{"A/X/a1.mp3", "A/X/a2.mp3"}));
        EXPECT_EQ(entries(second, "Mix"), (std::vector<std::string>{"B/Y/b1.mp3"}));
        EXPECT_EQ(music(first).size(), 2u);
        EXPECT_EQ(music(second).size(), 1u);

        // And the other way round, with the other sync at its start.
        seam.when = "Checking pre-synced files";
        seam.at = [&] { sync(first, {a2}, {"Mix"}, options); };
        sync(second, {b1, b2}, {"Mix"}, options, &seam);
        EXPECT_EQ(entries(first, "Mix"), (std::vector<std::string>{"A/X/a2.mp3"}));
        EXPECT_EQ(music(first).size(), 1u);
        EXPECT_EQ(music(second).size(), 2u);
        EXPECT_EQ(sync(first, {a2}, {"Mix"}, options).sent, 0);
        EXPECT_EQ(sync(second, {b1, b2}, {"Mix"}, options).sent, 0);
    }
}

TEST_F(SynchronizerOnDeviceTest, DryRunLetsAnotherSyncWriteTheCache) {
    DeviceFixture other;
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"})};
    sync(device, tracks, {"P"});
    SeamCallback seam;
    seam.when = "Connecting to android device..";
    seam.at = [&] { EXPECT_EQ(sync(other, tracks, {"P"}).sent, 1); };
    WifiTransfer transfer(&cancel);
    transfer.setHost("127.0.0.1");
    transfer.setPort(device.port());
    Synchronizer synchronizer(transfer, tracks, {"P"}, work.path().string());
    EXPECT_EQ(synchronizer.preview(&seam).present, 1);
    EXPECT_EQ(music(other).size(), 1u);
}

TEST_F(SynchronizerOnDeviceTest, DevicesWithoutIdentityAreToldApart) {
    DeviceFixture first(withProtocol("1.0"));
    DeviceFixture second(withProtocol("1.0"));
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"})};
    EXPECT_EQ(sync(first, tracks, {"P"}).sent, 1);
    EXPECT_EQ(sync(second, tracks, {"P"}).sent, 1);
    EXPECT_EQ(music(second), music(first));
}

TEST_F(SynchronizerOnDeviceTest, ForgettingTheDeviceSendsEverythingAgain) {
    DeviceFixture old(withProtocol("1.1"));
    const std::vector<ITunesMediaFile> tracks{track("A", "X", "1.mp3", {"P"}),
                                              track("A", "X", "2.mp3", {"P"})};
    sync(old, tracks, {"P"});
    // The phone's music folder was emptied behind the program's back; protocol 1.1 cannot be
    // asked, and the summary says the device was not checked.
    std::filesystem::remove_all(old.root() / "A");
    Synchronizer::Summary summary = sync(old, tracks, {"P"});
    EXPECT_EQ(summary.sent, 0);
    EXPECT_FALSE(summary.checked);
    Synchronizer::Options forget;
    forget.forgetDevice = true;
    summary = sync(old, tracks, {"P"}, forget);
    EXPECT_EQ(summary.sent, 2);
    EXPECT_EQ(music(old).size(), 2u);
    EXPECT_EQ(sync(old, tracks, {"P"}).sent, 0);
}

}  // namespace
