/*
 * Turns a ConversionRule into text, ids, extensions and GStreamer element lists by looking its
 * format up in one static table, kFormats, whose rows hold each format's names, bitrate limits and
 * element templates. parse checks the text against a fixed pattern and then against the table's
 * names. encoders and muxers fill each template's placeholders with the rule's bitrate, converted
 * to bits per second or to a Vorbis quality as the template asks. applies is the one member that
 * reads SourceFacts, and the rule's mode decides which sources it converts.
 */
#include "convert/ConversionRule.h"

#include <QRegularExpression>
#include <array>

#include "convert/SourceFacts.h"

namespace {

// The lowest bitrate parse accepts for any format; the highest is the row's maxKbps.
constexpr int kMinKbps = 32;

struct ElementRow {
    const char* name;
    const char* label;
    // {bps}, {kbps} and {quality} stand for the rule's bitrate in the element's own unit.
    const char* settings;
    const char* package;
};

struct FormatRow {
    ConversionRule::Format format;
    const char* name;
    const char* label;
    const char* extension;
    int defaultKbps;
    int maxKbps;
    std::array<ElementRow, 3> encoders;  // preferred first; unused rows have no name
    std::array<ElementRow, 2> muxers;
};

// MP3 is encoded at an average bitrate (LAME's own limit is 320 kbps), so xingmux writes the
// header that lets players tell its duration. mp4mux takes AAC from whichever encoder exists.
const std::array<FormatRow, 4> kFormats{{
    {ConversionRule::Format::Opus,
     "opus",
     "Opus",
     ".opus",
     128,
     512,
     {{{"opusenc", "the Opus encoder", "bitrate={bps}", "gstreamer1.0-plugins-base"}}},
     {{{"oggmux", "the Ogg muxer", "", "gstreamer1.0-plugins-base"}}}},
    {ConversionRule::Format::Aac,
     "aac",
     "AAC",
     ".m4a",
     192,
     512,
     {{{"avenc_aac", "the AAC encoder", "bitrate={bps}", "gstreamer1.0-libav"},
       {"fdkaacenc", "the AAC encoder", "bitrate={bps}", "gstreamer1.0-plugins-bad"},
       {"voaacenc", "the AAC encoder", "bitrate={bps}", "gstreamer1.0-plugins-bad"}}},
     {{{"mp4mux", "the MP4 muxer", "", "gstreamer1.0-plugins-good"}}}},
    {ConversionRule::Format::Mp3,
     "mp3",
     "MP3",
     ".mp3",
     192,
     320,
     {{{"lamemp3enc", "the MP3 encoder", "target=bitrate cbr=false bitrate={kbps}",
        "gstreamer1.0-plugins-good"}}},
     {{{"xingmux", "the MP3 header writer", "", "gstreamer1.0-plugins-good"},
       {"id3v2mux", "the MP3 tag writer", "", "gstreamer1.0-plugins-good"}}}},
    {ConversionRule::Format::Vorbis,
     "vorbis",
     "Vorbis",
     ".ogg",
     160,
     512,
     {{{"vorbisenc", "the Vorbis encoder", "quality={quality}", "gstreamer1.0-plugins-base"}}},
     {{{"oggmux", "the Ogg muxer", "", "gstreamer1.0-plugins-base"}}}},
}};

// Linear search over the table; a Format with no row falls back to the first row, Opus.
const FormatRow& rowOf(ConversionRule::Format format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format) return row;
    }
    return kFormats.front();
}

// libvorbis is steered by quality, not bitrate: its nominal bitrates for 44.1 kHz stereo at
// quality -0.1, 0.0, 0.1 … 1.0, interpolated between.
double vorbisQuality(int kbps) {
    constexpr std::array<int, 12> nominal{48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
    // Anything at or below the lowest nominal rate is clamped to -0.1, and anything above 500 to
    // 1.0.
    if (kbps <= nominal.front()) return -0.1;
    for (std::size_t i = 1; i < nominal.size(); ++i) {
        if (kbps <= nominal[i]) {
            // Example: 140 kbps lies between 128 (index 5) and 160 (index 6), so between is 12 /
            // 32 = 0.375 and the result is (5 + 0.375) / 10 - 0.1 = 0.4375; Vorbis's default of
            // 160 gives exactly 0.5.
            const double between = double(kbps - nominal[i - 1]) / (nominal[i] - nominal[i - 1]);
            return (double(i) - 1 + between) / 10.0 - 0.1;
        }
    }
    return 1.0;
}

QList<ConversionRule::Element> elementsOf(const ElementRow* begin, const ElementRow* end,
                                          int kbps) {
    QList<ConversionRule::Element> elements;
    // Stops at the first row without a name: the std::array's unused rows are value-initialised,
    // so their name is null.
    for (const ElementRow* row = begin; row != end && row->name != nullptr; ++row) {
        QString settings = QString::fromLatin1(row->settings);
        // Every placeholder is replaced on every row, and a template holds at most one of them;
        // for example, AAC at 192 kbps gives "bitrate=192000".
        settings.replace(QLatin1String("{bps}"), QString::number(kbps * 1000))
            .replace(QLatin1String("{kbps}"), QString::number(kbps))
            .replace(QLatin1String("{quality}"), QString::number(vorbisQuality(kbps), 'f', 3));
        elements.append({QString::fromLatin1(row->name), QString::fromLatin1(row->label), settings,
                         QString::fromLatin1(row->package)});
    }
    return elements;
}

}  // namespace

ConversionRule ConversionRule::lossless(Format format) {
    ConversionRule rule;
    rule.mode = Mode::Lossless;
    rule.format = format;
    rule.kbps = defaultKbps(format);
    return rule;
}

std::optional<ConversionRule> ConversionRule::parse(const QString& text) {
    // A lowercase name, then optionally a colon and one to four digits, so toInt cannot overflow;
    // "Opus" and "opus:" do not match.
    static const QRegularExpression pattern(QStringLiteral("^([a-z0-9]+)(?::([0-9]{1,4}))?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    for (const FormatRow& row : kFormats) {
        if (match.captured(1) != QLatin1String(row.name)) continue;
        ConversionRule rule = lossless(row.format);
        // Without a bitrate the format's default stays. Example: "mp3:400" matches but exceeds
        // MP3's 320 and gives nullopt, as does "opus:31", which is below the minimum; "aac" gives
        // 192.
        if (match.hasCaptured(2)) rule.kbps = match.captured(2).toInt();
        if (rule.kbps < kMinKbps || rule.kbps > row.maxKbps) return std::nullopt;
        return rule;
    }
    return std::nullopt;
}

QString ConversionRule::text() const {
    // Unlike id(), this ignores mode: an Off rule still prints its format and bitrate.
    return QStringLiteral("%1:%2").arg(QLatin1String(rowOf(format).name)).arg(kbps);
}

QString ConversionRule::id() const {
    if (mode == Mode::Off) return {};
    return QStringLiteral("%1-%2").arg(QLatin1String(rowOf(format).name)).arg(kbps);
}

QString ConversionRule::extension() const {
    return QString::fromLatin1(rowOf(format).extension);
}

QString ConversionRule::formatLabel() const {
    return QString::fromLatin1(rowOf(format).label);
}

bool ConversionRule::applies(const SourceFacts& source) const {
    if (mode == Mode::Off) return false;
    if (source.lossless) return true;
    // Example with lossyAboveKbps 320: a 320 kbps MP3 is not above it and is left alone; a 384
    // kbps AAC source under an AAC 256 rule is converted, but under AAC 512 it is not.
    if (mode != Mode::LosslessAndLossyAbove || source.kbps <= lossyAboveKbps) return false;
    // Re-encoding a file already in the target format only loses quality unless it shrinks it.
    return !(source.format == format && source.kbps <= kbps);
}

QList<ConversionRule::Element> ConversionRule::encoders() const {
    const auto& row = rowOf(format).encoders;
    return elementsOf(row.data(), row.data() + row.size(), kbps);
}

QList<ConversionRule::Element> ConversionRule::muxers() const {
    const auto& row = rowOf(format).muxers;
    return elementsOf(row.data(), row.data() + row.size(), kbps);
}

int ConversionRule::defaultKbps(Format format) {
    return rowOf(format).defaultKbps;
}

int ConversionRule::maxKbps(Format format) {
    return rowOf(format).maxKbps;
}
