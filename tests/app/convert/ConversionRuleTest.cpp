/*
 * Tests ConversionRule: parsing of "format" or "format:kbps", the text, id and extension it
 * derives, and when it applies to a source described by SourceFacts. Also checked are the
 * GStreamer encoder, its settings, its package and the muxers it names for each format.
 */
#include "convert/ConversionRule.h"

#include <gtest/gtest.h>

#include "convert/SourceFacts.h"

namespace {

using Format = ConversionRule::Format;
using Mode = ConversionRule::Mode;

TEST(ConversionRuleTest, ParsesWhatTheUserWrites) {
    struct Case {
        const char* text;
        std::optional<Format> format;  // nullopt: not a rule
        int kbps;
    };
    // A bare name gives the format's default: opus 128, mp3 192, vorbis 160, aac 192. Opus accepts
    // 32 to 512 and mp3 at most 320. Capitals, whitespace, leading zeros, units, extra fields, a
    // missing name, flac and an empty string are all rejected.
    const Case cases[] = {
        {"opus", Format::Opus, 128},         {"opus:96", Format::Opus, 96},
        {"mp3:192", Format::Mp3, 192},       {"mp3", Format::Mp3, 192},
        {"vorbis:160", Format::Vorbis, 160}, {"vorbis", Format::Vorbis, 160},
        {"aac:256", Format::Aac, 256},       {"aac", Format::Aac, 192},
        {"opus:32", Format::Opus, 32},       {"opus:512", Format::Opus, 512},
        {"mp3:320", Format::Mp3, 320},       {"mp3:321", std::nullopt, 0},
        {"opus:31", std::nullopt, 0},        {"opus:513", std::nullopt, 0},
        {"opus:", std::nullopt, 0},          {"opus:-96", std::nullopt, 0},
        {"opus:96k", std::nullopt, 0},       {"opus:96:1", std::nullopt, 0},
        {"Opus", std::nullopt, 0},           {" opus", std::nullopt, 0},
        {"flac", std::nullopt, 0},           {"", std::nullopt, 0},
        {"opus:00128", std::nullopt, 0},     {":128", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ConversionRule> rule = ConversionRule::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(rule.has_value(), c.format.has_value());
        if (!rule) continue;
        // parse always yields Lossless mode.
        EXPECT_EQ(rule->mode, Mode::Lossless);
        EXPECT_EQ(rule->format, *c.format);
        EXPECT_EQ(rule->kbps, c.kbps);
        // text() round-trips through parse to an equal rule, so "opus" and "opus:128" parse alike.
        EXPECT_EQ(ConversionRule::parse(rule->text()), rule);
    }
}

TEST(ConversionRuleTest, NamesItsOutput) {
    struct Case {
        Format format;
        int kbps;
        const char* text;
        const char* id;
        const char* extension;
    };
    const Case cases[] = {
        {Format::Opus, 128, "opus:128", "opus-128", ".opus"},
        {Format::Aac, 256, "aac:256", "aac-256", ".m4a"},
        {Format::Mp3, 192, "mp3:192", "mp3-192", ".mp3"},
        {Format::Vorbis, 96, "vorbis:96", "vorbis-96", ".ogg"},
    };
    for (const Case& c : cases) {
        ConversionRule rule = ConversionRule::lossless(c.format);
        rule.kbps = c.kbps;
        EXPECT_EQ(rule.text(), QLatin1String(c.text));
        EXPECT_EQ(rule.id(), QLatin1String(c.id));
        EXPECT_EQ(rule.extension(), QLatin1String(c.extension));
        rule.mode = Mode::LosslessAndLossyAbove;
        // The id depends only on format and kbps.
        EXPECT_EQ(rule.id(), QLatin1String(c.id)) << "the mode does not change the output";
    }
    // A default rule is Off with an empty id, yet still holds Opus, 128 and a limit of 320.
    const ConversionRule off;
    EXPECT_EQ(off.mode, Mode::Off);
    EXPECT_EQ(off.id(), QString());
    EXPECT_EQ(off.format, Format::Opus);
    EXPECT_EQ(off.kbps, 128);
    EXPECT_EQ(off.lossyAboveKbps, 320);
}

TEST(ConversionRuleTest, AppliesToLosslessAndOnlyToLossyAboveTheLimit) {
    // The first field marks a source as lossless; the second and third give a lossy source's
    // format and kbps. unreadable is default-constructed.
    const SourceFacts flac{true, std::nullopt, 900, 1000};
    const SourceFacts mp3At320{false, Format::Mp3, 320, 1000};
    const SourceFacts mp3At500{false, Format::Mp3, 500, 1000};
    const SourceFacts opusAt500{false, Format::Opus, 500, 1000};
    const SourceFacts opusAt400{false, Format::Opus, 400, 1000};
    const SourceFacts unreadable;

    ConversionRule opus128 = ConversionRule::lossless(Format::Opus);
    // The copy keeps 128 kbps and the default limit of 320.
    ConversionRule opus128Above = opus128;
    opus128Above.mode = Mode::LosslessAndLossyAbove;
    ConversionRule opus450Above = opus128Above;
    opus450Above.kbps = 450;
    const ConversionRule off;

    struct Case {
        const char* name;
        const ConversionRule& rule;
        const SourceFacts& source;
        bool applies;
    };
    // Off never applies, and Lossless applies only to lossless sources. LosslessAndLossyAbove also
    // takes a lossy source over lossyAboveKbps: 320 stays, 500 converts. A source at or below the
    // rule's own rate stays too, as with opus at 400 under a 450 rule. Unreadable facts never
    // apply.
    const Case cases[] = {
        {"off, lossless", off, flac, false},
        {"off, lossy", off, mp3At500, false},
        {"lossless rule, lossless", opus128, flac, true},
        {"lossless rule, lossy above", opus128, mp3At500, false},
        {"above, lossless", opus128Above, flac, true},
        {"above, lossy at the limit", opus128Above, mp3At320, false},
        {"above, lossy over the limit", opus128Above, mp3At500, true},
        {"above, same format over the limit and the rule", opus128Above, opusAt500, true},
        {"above, same format at or below the rule", opus450Above, opusAt400, false},
        {"above, unreadable", opus128Above, unreadable, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule.applies(c.source), c.applies) << c.name;
    }
}

TEST(ConversionRuleTest, NamesTheElementsAndTheirPackages) {
    struct Case {
        Format format;
        const char* encoder;
        const char* settings;
        const char* package;
        const char* muxers;
    };
    const Case cases[] = {
        {Format::Opus, "opusenc", "bitrate=96000", "gstreamer1.0-plugins-base", "oggmux"},
        {Format::Vorbis, "vorbisenc", "quality=0.200", "gstreamer1.0-plugins-base", "oggmux"},
        {Format::Mp3, "lamemp3enc", "target=bitrate cbr=false bitrate=96",
         "gstreamer1.0-plugins-good", "xingmux id3v2mux"},
        {Format::Aac, "avenc_aac", "bitrate=96000", "gstreamer1.0-libav", "mp4mux"},
    };
    for (const Case& c : cases) {
        ConversionRule rule = ConversionRule::lossless(c.format);
        // At 96 kbps, opus and aac take bits per second (96000), mp3 takes kbps (96), and vorbis
        // takes a quality of 0.200.
        rule.kbps = 96;
        ASSERT_FALSE(rule.encoders().isEmpty());
        EXPECT_EQ(rule.encoders().front().name, QLatin1String(c.encoder));
        EXPECT_EQ(rule.encoders().front().settings, QLatin1String(c.settings));
        EXPECT_EQ(rule.encoders().front().package, QLatin1String(c.package));
        QStringList muxers;
        // Muxers are joined in order, so mp3 expects xingmux before id3v2mux.
        for (const auto& muxer : rule.muxers()) muxers << muxer.name;
        EXPECT_EQ(muxers.join(QLatin1Char(' ')), QLatin1String(c.muxers));
    }
}

}  // namespace
