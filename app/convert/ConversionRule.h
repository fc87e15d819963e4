// What a sync turns a track into on the way to the device: the target format and its bitrate,
// and which sources it applies to. A value; also the one table of what each format needs from
// GStreamer and which Debian package brings each element.
#pragma once

#include <QList>
#include <QString>
#include <optional>

struct SourceFacts;

class ConversionRule {
  public:
    enum class Mode {
        Off,                    // nothing is converted
        Lossless,               // lossless sources only
        LosslessAndLossyAbove,  // also lossy sources whose bitrate is above lossyAboveKbps
    };
    enum class Format { Opus, Aac, Mp3, Vorbis };

    // A GStreamer element a format needs, with its properties for the rule's bitrate as
    // gst-launch text ("bitrate=128000"), and the Debian package that installs it.
    struct Element {
        QString name;   // "opusenc"
        QString label;  // "the Opus encoder", for messages
        QString settings;
        QString package;  // "gstreamer1.0-plugins-base"
    };

    Mode mode = Mode::Off;
    Format format = Format::Opus;
    int kbps = defaultKbps(Format::Opus);  // the quality, told as a bitrate
    int lossyAboveKbps = 320;

    // Mode Lossless, the format's default bitrate.
    static ConversionRule lossless(Format format);
    // "opus", "opus:96", "mp3:192", "vorbis:160", "aac:256" as mode Lossless; nullopt for any
    // other text or a bitrate outside 32 kbps to the format's highest (320 for MP3, else 512).
    static std::optional<ConversionRule> parse(const QString& text);
    // The text parse() reads back: "opus:128".
    QString text() const;
    // What the output is, short and stable ("opus-128"): it keys converted files and the
    // device's cache rows, so it must not change between versions. Empty when Off.
    QString id() const;
    // The output file's extension with its dot: ".opus", ".m4a", ".mp3", ".ogg".
    QString extension() const;
    // "Opus", "AAC", "MP3", "Vorbis".
    QString formatLabel() const;
    // Whether a track with these facts is converted: lossless sources unless Off; lossy ones
    // only above lossyAboveKbps in LosslessAndLossyAbove, and never when already in the target
    // format at or below kbps.
    bool applies(const SourceFacts& source) const;

    // The encoders that make the format, preferred first; any one of them will do.
    QList<Element> encoders() const;
    // The elements after the encoder, in pipeline order (the muxer or tag writer); all needed.
    QList<Element> muxers() const;

    static int defaultKbps(Format format);
    static int maxKbps(Format format);

    friend bool operator==(const ConversionRule&, const ConversionRule&) = default;
};
