/*
 * Checks SourceFacts::of against real encoded audio. For each encoder, makeTone writes a
 * two-second tone into a temporary folder and returns an empty text on success. The facts read
 * back are then compared with the expected losslessness, lossy format, bitrate window and
 * duration. A second test feeds files that hold no readable audio and expects them to come back
 * lossy, with no format and a zero bitrate.
 */
#include "convert/SourceFacts.h"

#include <gtest/gtest.h>

#include "app/convert/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

using convertfixtures::makeTone;
using Format = ConversionRule::Format;

TEST(SourceFactsTest, TellsLosslessFromLossyWithFormatBitrateAndDuration) {
    const testsupport::TempDir temp;
    // One encoder per row: format is expected only for the lossy codecs, and minKbps..maxKbps is
    // an inclusive window around the bitrate the encoder settings should give.
    struct Case {
        const char* name;
        const char* encoder;
        bool lossless;
        std::optional<Format> format;
        int minKbps;
        int maxKbps;
    };
    // WAV is uncompressed, so its window is the single value 1411. Opus and Vorbis vary their
    // rate, hence their wide windows.
    const Case cases[] = {
        // 16-bit stereo at 44.1 kHz is 1411 kbps raw; FLAC packs a sine tone well below.
        {"tone.flac", "flacenc", true, std::nullopt, 50, 1411},
        {"tone.wav", "wavenc", true, std::nullopt, 1411, 1411},
        {"tone.mp3", "lamemp3enc target=bitrate cbr=true bitrate=256 ! id3v2mux", false,
         Format::Mp3, 250, 260},
        {"tone.opus", "audioresample ! opusenc bitrate=96000 ! oggmux", false, Format::Opus, 1,
         200},
        {"tone.ogg", "vorbisenc ! oggmux", false, Format::Vorbis, 1, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(temp.file(c.name));
        // ASSERT leaves the whole test at the first encoder that fails, since facts of a file
        // never made would mean nothing.
        ASSERT_EQ(makeTone(path, QString::fromLatin1(c.encoder), 2000), QString());
        const SourceFacts facts = SourceFacts::of(path);
        EXPECT_EQ(facts.lossless, c.lossless);
        EXPECT_EQ(facts.format, c.format);
        EXPECT_GE(facts.kbps, c.minKbps);
        EXPECT_LE(facts.kbps, c.maxKbps);
        // Within 100 ms of the 2000 ms asked of makeTone: anything from 1900 to 2100 passes.
        EXPECT_NEAR(double(facts.durationMs), 2000.0, 100.0);
    }
}

TEST(SourceFactsTest, AFileTagLibCannotReadIsLossyWithoutBitrate) {
    const testsupport::TempDir temp;
    // Unreadable inputs: 4000 copies of one byte under audio extensions, a zero-byte WAV, a path
    // never created, and a non-audio extension.
    for (const char* name : {"noise.flac", "noise.mp3", "empty.wav", "missing.flac", "text.txt"}) {
        SCOPED_TRACE(name);
        // Skipping the write for missing.flac makes of() see a path with no file behind it.
        if (QLatin1String(name) != QLatin1String("missing.flac")) {
            temp.write(name, QLatin1String(name) == QLatin1String("empty.wav")
                                 ? std::string()
                                 : std::string(4000, '\x5a'));
        }
        const SourceFacts facts = SourceFacts::of(QString::fromStdString(temp.file(name)));
        EXPECT_FALSE(facts.lossless);
        EXPECT_EQ(facts.kbps, 0);
        EXPECT_EQ(facts.format, std::nullopt);
    }
}

}  // namespace
