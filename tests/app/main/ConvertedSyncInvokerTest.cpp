// Syncs that convert on the way, through the real converter (GStreamer) to the reference device
// server: what reaches the device plays and keeps its tags and cover, a wiped device gets the
// files made before, another format replaces the device's files, a track that cannot be
// decoded is skipped and named, and an encoder that is not installed is named with its package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <map>

#include "app/convert/AudioFixtures.h"
#include "convert/AudioConverter.h"
#include "convert/ConversionRule.h"
#include "main/SyncInvoker.h"
#include "support/DeviceFixture.h"
#include "support/TempDir.h"

namespace {

using namespace convertfixtures;

class ConvertedSyncInvokerTest : public testing::Test {
  protected:
    ConvertedSyncInvokerTest() : previous(qgetenv("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(temp.file("cache")));
    }
    ~ConvertedSyncInvokerTest() override { qputenv("XDG_CACHE_HOME", previous); }

    void SetUp() override {
        QDir().mkpath(path("music"));
        ASSERT_EQ(makeTagged(path("music/one.flac"), tagsOne), QString());
        ASSERT_EQ(makeTone(path("music/two.mp3"), QStringLiteral("lamemp3enc"), 800), QString());
    }

    QString path(const char* name) const { return QString::fromStdString(temp.file(name)); }

    LibraryTrack track(const char* name) const {
        LibraryTrack made;
        made.artist = QStringLiteral("Testers");
        made.album = QStringLiteral("Tones");
        made.filename = QString::fromUtf8(name);
        made.sourceFile = path("music/") + made.filename;
        made.size = QFileInfo(made.sourceFile).size();
        made.playLists = {QStringLiteral("Mix")};
        return made;
    }

    SyncResult sync(const QList<LibraryTrack>& tracks, const ConversionRule& rule) {
        int cancel = 0;
        SyncInvoker invoker(cancel);
        invoker.setConversion(rule, qint64(1) << 30);
        ServerConnectInfo at;
        at.setAddress("127.0.0.1", std::stoul(device.port()));
        return invoker.sync(at, {QStringLiteral("Mix")}, tracks, {}, {});
    }

    // The converted files kept, by name, with their inodes: a file made again is a new one.
    std::map<QString, ino_t> cached() const {
        std::map<QString, ino_t> files;
        const QDir folder(path("cache/quillory/converted"));
        for (const QString& name : folder.entryList(QDir::Files)) {
            struct stat info {};
            ::stat(QFile::encodeName(folder.filePath(name)).constData(), &info);
            files[name] = info.st_ino;
        }
        return files;
    }

    testsupport::TempDir temp;
    QByteArray previous;
    testsupport::DeviceFixture device;
    const Tags tagsOne{QStringLiteral("Eins"), QStringLiteral("Testers"), QStringLiteral("Tones"),
                       1, {}};
};

TEST_F(ConvertedSyncInvokerTest, LosslessTracksArriveConvertedOnceWithTagsAndCover) {
    const ConversionRule opus = *ConversionRule::parse(QStringLiteral("opus:96"));
    const QList<LibraryTrack> tracks{track("one.flac"), track("two.mp3")};
    SyncResult result = sync(tracks, opus);
    ASSERT_TRUE(result.succeeded()) << result.error->message.toStdString();
    EXPECT_EQ(result.summary.sent, 2);
    const std::filesystem::path sent = device.root() / "Testers/Tones";
    // The lossless track as Opus that plays for as long as its source, tags and cover carried;
    // the lossy one as it was.
    const QString opusFile = QString::fromStdString((sent / "one.opus").string());
    const std::optional<Discovered> found = discover(opusFile);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->audio, QStringLiteral("audio/x-opus"));
    EXPECT_NEAR(found->durationMs, 1500, 100);
    EXPECT_EQ(tagsOf(opusFile).title, tagsOne.title);
    EXPECT_EQ(pictureOf(opusFile), cover());
    EXPECT_TRUE(std::filesystem::exists(sent / "two.mp3"));
    EXPECT_FALSE(std::filesystem::exists(sent / "one.flac"));
    EXPECT_NE(testsupport::readFile((device.root() / "playlists/Mix.m3u").string()).find("one.opus"),
              std::string::npos);

    // A wiped phone gets the same files again, none of them converted again.
    const std::map<QString, ino_t> made = cached();
    ASSERT_EQ(made.size(), 1u);
    std::filesystem::remove_all(device.root() / "Testers");
    result = sync(tracks, opus);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.summary.sent, 2);
    EXPECT_TRUE(std::filesystem::exists(sent / "one.opus"));
    EXPECT_EQ(cached(), made);

    // Another format replaces the device's file.
    result = sync(tracks, *ConversionRule::parse(QStringLiteral("mp3:128")));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.summary.sent, 1);
    EXPECT_EQ(result.summary.deleted, 1);
    EXPECT_FALSE(std::filesystem::exists(sent / "one.opus"));
    EXPECT_EQ(discover(QString::fromStdString((sent / "one.mp3").string()))->audio,
              QStringLiteral("audio/mpeg"));
}

TEST_F(ConvertedSyncInvokerTest, AnUndecodableTrackIsSkippedAndAMissingEncoderNamed) {
    temp.write("music/bad.flac", "fLaC and then nothing a decoder wants");
    const QList<LibraryTrack> tracks{track("bad.flac"), track("one.flac")};
    SyncResult result = sync(tracks, *ConversionRule::parse(QStringLiteral("vorbis")));
    ASSERT_TRUE(result.succeeded()) << result.error->message.toStdString();
    EXPECT_EQ(result.summary.sent, 1);
    EXPECT_EQ(result.summary.skipped, 1);
    ASSERT_EQ(result.unconverted.size(), 1);
    EXPECT_TRUE(result.unconverted.front().contains(path("music/bad.flac")))
        << result.unconverted.front().toStdString();
    EXPECT_TRUE(std::filesystem::exists(device.root() / "Testers/Tones/one.ogg"));

    // This machine has no AAC encoder: the sync says which package brings one, and sends
    // nothing of what it cannot make.
    const ConversionRule aac = *ConversionRule::parse(QStringLiteral("aac"));
    if (!AudioConverter::missingElements(aac).isEmpty()) {
        result = sync(tracks, aac);
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.error->message.contains(QStringLiteral("gstreamer1.0-libav")))
            << result.error->message.toStdString();
    }
}

}  // namespace
