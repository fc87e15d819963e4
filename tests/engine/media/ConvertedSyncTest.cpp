// Tracks sent converted, against the reference device server: the device file's name, the
// playlists, the cache rows, a second sync and a wiped device, a change of conversion, a track
// that cannot be converted, and a cancel while a track is converted.
#include <gtest/gtest.h>

#include "link/WifiTransfer.h"
#include "media/CMediaException.h"
#include "media/Synchronizer.h"
#include "support/CacheRows.h"
#include "support/DeviceFixture.h"
#include "support/TestConverter.h"

namespace {

using itunesinfo::ITunesMediaFile;
using testsupport::DeviceFixture;
using testsupport::TempDir;
using testsupport::TestConverter;
using Tree = std::map<std::string, std::string>;

class QuietCallback : public SyncStatusCallback {
  public:
    void onSyncStatus(int, std::string message) override {
        if (message == cancelAt) cancel = 1;
    }
    std::string cancelAt;
    int cancel = 0;
};

class ConvertedSyncTest : public testing::Test {
  protected:
    ConvertedSyncTest() { work.copyTemplateDb(); }

    // Tracks of playlist "Mix": a.flac and c.wav converted with conversion, b.mp3 as it is.
    std::vector<ITunesMediaFile> tracks(const std::string& conversion,
                                        const std::string& extension) {
        std::vector<ITunesMediaFile> made;
        for (const char* name : {"a.flac", "b.mp3", "c.wav"}) {
            const std::string location = library.write(name, bodies[name]);
            made.emplace_back("Artist", "Album", name, 0, location, "",
                              std::vector<std::string>{"Mix"});
            if (std::string(name) != "b.mp3") made.back().convertTo(conversion, extension);
        }
        return made;
    }

    Synchronizer::Summary sync(const std::vector<ITunesMediaFile>& chosen,
                               QuietCallback& callback,
                               std::vector<std::string>* failures = nullptr) {
        WifiTransfer transfer(&callback.cancel);
        transfer.setHost("127.0.0.1");
        transfer.setPort(device.port());
        Synchronizer synchronizer(transfer, chosen, {"Mix"}, work.path().string());
        TestConverter converter(chosen, converted.path().string(), callback.cancel);
        synchronizer.setConverter(&converter);
        Synchronizer::Options options;
        options.pipelining = true;
        synchronizer.setOptions(options);
        try {
            synchronizer.sync(&callback);
        } catch (...) {
            made += converter.made();
            throw;
        }
        made += converter.made();
        if (failures != nullptr) *failures = synchronizer.getConversionFailures();
        return synchronizer.getSummary();
    }
    Synchronizer::Summary sync(const std::vector<ITunesMediaFile>& chosen) {
        QuietCallback quiet;
        return sync(chosen, quiet);
    }

    std::vector<std::vector<std::string>> rows() {
        return testsupport::queryRows(
            work.file("db.s3db"),
            "select filename, devicepath, conversion, devicesize from files order by filename");
    }

    TempDir work;
    TempDir library;
    TempDir converted;
    DeviceFixture device;
    std::map<std::string, std::string> bodies{
        {"a.flac", "flac bytes"}, {"b.mp3", "mp3 bytes"}, {"c.wav", "wav bytes, longer"}};
    int made = 0;
};

TEST_F(ConvertedSyncTest, ConvertedTracksGoUnderTheirNewNamesOnceAndAgainToAWipedDevice) {
    const auto chosen = tracks("opus-128", ".opus");
    Synchronizer::Summary summary = sync(chosen);
    EXPECT_EQ(summary.sent, 3);
    EXPECT_EQ(made, 2);
    const Tree tree = device.tree();
    EXPECT_EQ(tree.at("Artist/Album/a.opus"), "converted opus-128\nflac bytes");
    EXPECT_EQ(tree.at("Artist/Album/b.mp3"), "mp3 bytes");
    EXPECT_EQ(tree.at("Artist/Album/c.opus"), "converted opus-128\nwav bytes, longer");
    EXPECT_EQ(tree.count("Artist/Album/a.flac"), 0u);
    EXPECT_EQ(tree.at("playlists/Mix.m3u").find("a.flac"), std::string::npos);
    EXPECT_NE(tree.at("playlists/Mix.m3u").find("Artist/Album/a.opus"), std::string::npos);
    // The rows keep the conversion and the size of the file the device holds.
    const std::string sizeA = std::to_string(std::string("converted opus-128\nflac bytes").size());
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {"a.flac", "Artist/Album/a.opus", "opus-128", sizeA},
                          {"b.mp3", "Artist/Album/b.mp3", "", ""},
                          {"c.wav", "Artist/Album/c.opus", "opus-128", "36"}}));

    // Asked with the converted file's size, the device holds everything: nothing sent or made.
    summary = sync(chosen);
    EXPECT_EQ(summary.sent, 0);
    EXPECT_EQ(summary.present, 3);
    EXPECT_EQ(made, 2);

    // A wiped device gets everything again, from the files made before.
    std::filesystem::remove_all(device.root() / "Artist");
    summary = sync(chosen);
    EXPECT_EQ(summary.sent, 3);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(device.tree().at("Artist/Album/a.opus"), "converted opus-128\nflac bytes");
}

TEST_F(ConvertedSyncTest, AnotherConversionReplacesTheDevicesFiles) {
    sync(tracks("opus-128", ".opus"));
    // The same extension: the file is replaced where it is.
    Synchronizer::Summary summary = sync(tracks("opus-96", ".opus"));
    EXPECT_EQ(summary.sent, 2);
    EXPECT_EQ(summary.present, 1);
    EXPECT_EQ(device.tree().at("Artist/Album/a.opus"), "converted opus-96\nflac bytes");
    // Another extension: the old file goes, the new one comes.
    summary = sync(tracks("mp3-192", ".mp3"));
    EXPECT_EQ(summary.sent, 2);
    EXPECT_EQ(summary.deleted, 2);
    Tree music = device.tree();
    EXPECT_EQ(music.count("Artist/Album/a.opus"), 0u);
    EXPECT_EQ(music.at("Artist/Album/a.mp3"), "converted mp3-192\nflac bytes");
    // No conversion: the sources themselves.
    summary = sync(tracks("", ""));
    EXPECT_EQ(summary.sent, 2);
    music = device.tree();
    EXPECT_EQ(music.at("Artist/Album/a.flac"), "flac bytes");
    EXPECT_EQ(music.count("Artist/Album/a.mp3"), 0u);
    EXPECT_EQ(rows().front(), (std::vector<std::string>{"a.flac", "Artist/Album/a.flac", "", ""}));
}

TEST_F(ConvertedSyncTest, ATrackThatCannotBeConvertedIsSkippedAndNamed) {
    bodies["a.flac"] = "corrupt flac";
    std::vector<std::string> failures;
    QuietCallback quiet;
    const Synchronizer::Summary summary = sync(tracks("opus-128", ".opus"), quiet, &failures);
    EXPECT_EQ(summary.sent, 2);
    EXPECT_EQ(summary.skipped, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.front().find(library.file("a.flac")), std::string::npos);
    EXPECT_EQ(device.tree().count("Artist/Album/a.opus"), 0u);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ConvertedSyncTest, ACancelWhileTracksAreConvertedKeepsWhatWasSent) {
    QuietCallback cancelling;
    cancelling.cancelAt = "c.wav";
    EXPECT_THROW(sync(tracks("opus-128", ".opus"), cancelling), media::CCancelException);
    // a.flac and b.mp3 went before the cancel, and their rows say so.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(device.tree().count("Artist/Album/c.opus"), 0u);
    const Synchronizer::Summary summary = sync(tracks("opus-128", ".opus"));
    EXPECT_EQ(summary.sent, 1);
    EXPECT_EQ(summary.present, 2);
}

}  // namespace
