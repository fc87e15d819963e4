/*
 * Runs AudioConverter on real audio files generated by the shared fixtures and checks what it
 * leaves in a temporary output folder. The files are converted to Opus, Vorbis and MP3, and the
 * results are probed for container, codec, length, tags and cover art. Other tests cover replacing
 * an old target, inputs that cannot be decoded, cancelling a conversion running on another thread,
 * and naming a missing AAC encoder. Every test checks that no temporary files remain in the output
 * folder. Each converter receives the fixture's cancel flag by reference.
 */
#include "convert/AudioConverter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <future>
#include <thread>

#include "app/convert/AudioFixtures.h"
#include "convert/ConversionRule.h"
#include "convert/GstSupport.h"
#include "support/TempDir.h"

namespace {

using namespace convertfixtures;
using Format = ConversionRule::Format;
using Outcome = AudioConverter::Outcome;

class AudioConverterTest : public testing::Test {
  protected:
    // Names are resolved inside the test's temporary folder, so "out/x.opus" lands in the output
    // folder.
    QString path(const char* name) const { return QString::fromStdString(temp.file(name)); }
    // The names in the output folder, temporaries included.
    QStringList outputs() const {
        // Hidden and system entries are listed too, so a leftover temporary file, dot-named or
        // not, makes the folder check fail.
        return QDir(path("out")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // Each test writes into "out", which the converter does not create here.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(path("out"))); }

    testsupport::TempDir temp;
    // The cancel flag is shared with every converter built in a test: 0 lets a conversion run, and
    // the cancel test stores 1.
    int cancel = 0;
};

// GStreamer carries a FLAC file's tags and picture itself, but none of a WAV file's ID3v2 chunk:
// the two sources take both ways into each format.
TEST_F(AudioConverterTest, ConvertsToFilesThatPlayWithTagsAndArt) {
    // Non-ASCII letters in the title check that tag text survives each encoder intact.
    const Tags tags{QStringLiteral("Süße Straße"), QStringLiteral("The Testers"),
                    QStringLiteral("Tones"), 7, QStringLiteral("Calm")};
    // The fixtures return an empty string on success, or else an error message.
    ASSERT_EQ(makeTagged(path("tone.flac"), tags, 2500), QString());
    ASSERT_EQ(makeTagged(path("tone.wav"), tags, 2500), QString());
    struct Case {
        Format format;
        const char* container;
        const char* audio;
    };
    const Case cases[] = {
        {Format::Opus, "audio/ogg", "audio/x-opus"},
        {Format::Vorbis, "audio/ogg", "audio/x-vorbis"},
        {Format::Mp3, "", "audio/mpeg"},  // no container: ID3 tags around the frames
    };
    QStringList made;
    for (const char* source : {"tone.flac", "tone.wav"}) {
        for (const Case& c : cases) {
            const ConversionRule rule = ConversionRule::lossless(c.format);
            SCOPED_TRACE(source + (" to " + rule.text().toStdString()));
            // The source's full name is kept in the target's name, so the FLAC and WAV outputs of
            // one format do not overwrite each other.
            const QString target = path("out/") + source + rule.extension();
            const AudioConverter::Result result =
                AudioConverter(rule, cancel).convert(path(source), target);
            ASSERT_EQ(result.outcome, Outcome::Converted) << result.error.toStdString();
            made << QFileInfo(target).fileName();

            const std::optional<Discovered> played = discover(target);
            ASSERT_TRUE(played);
            EXPECT_EQ(played->container, QLatin1String(c.container));
            EXPECT_EQ(played->audio, QLatin1String(c.audio));
            // The duration may differ from 2500 ms by up to 100 ms.
            EXPECT_NEAR(double(played->durationMs), 2500.0, 100.0);

            const Tags carried = tagsOf(target);
            EXPECT_EQ(carried.title, tags.title);
            EXPECT_EQ(carried.artist, tags.artist);
            EXPECT_EQ(carried.album, tags.album);
            EXPECT_EQ(carried.track, tags.track);
            EXPECT_EQ(carried.mood, tags.mood);
            EXPECT_EQ(pictureOf(target), cover());
        }
    }
    made.sort();
    // The folder must hold exactly the six files made (two sources times three formats), which
    // fails if any temporary file is left.
    EXPECT_EQ(outputs(), made) << "no temporaries left";
}

TEST_F(AudioConverterTest, ReplacesAnOldTargetOnlyWhenDone) {
    ASSERT_EQ(makeTone(path("tone.wav"), QStringLiteral("wavenc"), 1000), QString());
    const QString target = path("out/tone.opus");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older conversion");
    old.close();
    const ConversionRule rule = ConversionRule::lossless(Format::Opus);
    // The old file's text is not audio, so the file only probes as Opus once the conversion has
    // replaced it.
    EXPECT_EQ(AudioConverter(rule, cancel).convert(path("tone.wav"), target).outcome,
              Outcome::Converted);
    const std::optional<Discovered> played = discover(target);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->audio, QLatin1String("audio/x-opus"));
    // Only the target remains, with no temporary file beside it.
    EXPECT_EQ(outputs(), QStringList{"tone.opus"});
}

TEST_F(AudioConverterTest, AFileThatCannotBeDecodedIsAnErrorNamingIt) {
    ASSERT_EQ(makeTone(path("whole.flac"), QStringLiteral("flacenc"), 2000), QString());
    const std::string whole = testsupport::readFile(temp.file("whole.flac"));
    std::string noise(20000, '\0');
    // Deterministic filler bytes, each below 251, give the same undecodable input on every run.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    temp.write("noise.flac", noise);
    // The first 60 bytes keep the file's start but none of its audio.
    temp.write("header-only.flac", whole.substr(0, 60));
    temp.write("half.flac", whole.substr(0, whole.size() / 2));
    temp.write("empty.flac", "");

    const ConversionRule rule = ConversionRule::lossless(Format::Opus);
    // "missing.flac" is never written, so a missing file must fail the same way as a damaged one.
    for (const char* name :
         {"noise.flac", "header-only.flac", "half.flac", "empty.flac", "missing.flac"}) {
        SCOPED_TRACE(name);
        const AudioConverter::Result result =
            AudioConverter(rule, cancel).convert(path(name), path("out/x.opus"));
        EXPECT_EQ(result.outcome, Outcome::Failed);
        // The error begins with "cannot decode " and the source's path, followed by a colon and
        // the reason.
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("cannot decode ") + path(name) + ": "))
            << result.error.toStdString();
        // A failed conversion leaves nothing in the output folder, not even a partial target.
        EXPECT_EQ(outputs(), QStringList());
    }
}

TEST_F(AudioConverterTest, CancelStopsALongConversionAndLeavesNothing) {
    // Ten minutes of audio: far longer to encode than the cancel takes to arrive.
    ASSERT_EQ(makeTone(path("long.wav"), QStringLiteral("wavenc"), 600000, 8000, 1), QString());
    const ConversionRule rule = ConversionRule::lossless(Format::Opus);
    // The conversion runs on its own thread, so this thread can watch the folder and set the flag.
    auto running = std::async(std::launch::async, [&] {
        return AudioConverter(rule, cancel).convert(path("long.wav"), path("out/long.opus"));
    });
    // Cancel once the encoder has written its first pages.
    const auto writing = [&] {
        for (const QString& name : outputs()) {
            if (QFileInfo(path("out/") + name).size() > 0) return true;
        }
        return false;
    };
    // Waits at most 2000 rounds of 5 ms, about ten seconds, and fails if the conversion finishes
    // before any output is written.
    for (int i = 0; i < 2000 && !writing(); ++i) {
        ASSERT_EQ(running.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout)
            << "finished before it could be cancelled";
    }
    // atomic_ref lets this thread store 1 into the plain int that the converter's thread reads,
    // without a data race.
    std::atomic_ref<int>(cancel).store(1);
    // The conversion must stop within ten seconds of the cancel.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get().outcome, Outcome::Cancelled);
    // The partly written output is removed as well.
    EXPECT_EQ(outputs(), QStringList());
}

TEST_F(AudioConverterTest, NamesAMissingEncoderAndItsPackage) {
    for (Format format : {Format::Opus, Format::Vorbis, Format::Mp3}) {
        // The encoders for Opus, Vorbis and MP3 must all be present, so missingElements returns an
        // empty string for each.
        EXPECT_EQ(AudioConverter::missingElements(ConversionRule::lossless(format)), QString());
    }
    // GStreamer must be started before its element factories are looked up.
    ASSERT_EQ(gstsupport::start(), QString());
    for (const char* encoder : {"avenc_aac", "fdkaacenc", "voaacenc"}) {
        // If any one of the three AAC encoders is installed, the missing-encoder message cannot be
        // produced, so the rest of the test is skipped.
        if (gstsupport::Factory(gst_element_factory_find(encoder)) != nullptr) {
            GTEST_SKIP() << encoder << " is installed here";
        }
    }
    const QString expected = QStringLiteral(
        "the AAC encoder (avenc_aac, fdkaacenc or voaacenc) is not installed: install "
        "gstreamer1.0-libav or gstreamer1.0-plugins-bad");
    const ConversionRule aac = ConversionRule::lossless(Format::Aac);
    EXPECT_EQ(AudioConverter::missingElements(aac), expected);

    ASSERT_EQ(makeTone(path("tone.wav"), QStringLiteral("wavenc"), 500), QString());
    const AudioConverter::Result result =
        AudioConverter(aac, cancel).convert(path("tone.wav"), path("out/tone.m4a"));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // convert fails with the same message that missingElements gives, and writes nothing.
    EXPECT_EQ(result.error, expected);
    EXPECT_EQ(outputs(), QStringList());
}

}  // namespace
