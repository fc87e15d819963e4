// Track files for the conversion tests, made on the spot: tones encoded by GStreamer, tagged
// and given a cover with TagLib; and what GStreamer's discoverer makes of a converted file.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <ostream>

// Test failures show Qt's strings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace convertfixtures {

struct Tags {
    QString title;
    QString artist;
    QString album;
    unsigned track = 0;
    QString mood;  // a tag GStreamer has no name of its own for
};

// Encodes a sine tone of the given length with encoder (a gst-launch chain after the raw audio:
// "flacenc", "wavenc", "lamemp3enc ! id3v2mux") into path. Returns an empty string or the error.
QString makeTone(const QString& path, const QString& encoder, int milliseconds, int rate = 44100,
                 int channels = 2);
// A tone of the given length, tagged and with cover() as its front cover: FLAC with a Vorbis
// comment when path ends in .flac, else WAV with an ID3v2 chunk.
QString makeTagged(const QString& path, const Tags& tags, int milliseconds = 1500);

// A small PNG, a few hundred bytes.
QByteArray cover();

// The first picture TagLib finds in any of the formats converted to, or empty.
QByteArray pictureOf(const QString& path);
// The tags TagLib reads from the file (any format).
Tags tagsOf(const QString& path);

struct Discovered {
    QString container;  // caps name of the container: "application/ogg"
    QString audio;      // caps name of the audio stream: "audio/x-opus"
    qint64 durationMs = 0;
};
// What GStreamer's discoverer reads of the file; nullopt when it cannot play it.
std::optional<Discovered> discover(const QString& path);

}  // namespace convertfixtures
