/*
 * Builds and inspects the audio files the conversion tests use. makeTone runs a gst-launch
 * pipeline from a sine source through a chosen encoder into a file and waits on the bus for its
 * end. makeTagged makes such a tone, then writes tags and cover() into it with TagLib, choosing
 * FLAC or WAV by the file's extension. pictureOf and tagsOf read back through TagLib's FileRef.
 * discover asks GStreamer's discoverer for the container, audio caps and length. Both GStreamer
 * entry points first call gstsupport::start and stop at its failure.
 */
#include "app/convert/AudioFixtures.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <memory>

#include "convert/GstSupport.h"

namespace convertfixtures {

namespace {

// Deleter that lets std::unique_ptr hold GObject types such as the discoverer and its infos,
// dropping the one reference the owner holds.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// A fixture that takes longer than this is broken, not slow.
constexpr GstClockTime kFixtureBound = 60 * GST_SECOND;

}  // namespace

QString makeTone(const QString& path, const QString& encoder, int milliseconds, int rate,
                 int channels) {
    // start returns failure text, or an empty string when GStreamer is ready; the text is passed
    // on unchanged.
    if (const QString failure = gstsupport::start(); !failure.isEmpty()) return failure;
    // Buffers of 10 ms, so that the length is exact.
    const int perBuffer = rate / 100;
    // The encoder text is spliced in verbatim, so it may be a chain such as "lamemp3enc !
    // id3v2mux". The sink is named so its location can be set as a property after parsing, which
    // keeps the path out of the launch syntax.
    const QString launch =
        QStringLiteral(
            "audiotestsrc wave=sine freq=440 num-buffers=%1 samplesperbuffer=%2 ! "
            "audio/x-raw,format=S16LE,rate=%3,channels=%4 ! audioconvert ! %5 ! "
            "filesink name=sink")
            .arg(milliseconds / 10)
            .arg(perBuffer)
            .arg(rate)
            .arg(channels)
            .arg(encoder);
    GError* raw = nullptr;
    const gstsupport::Pipeline pipeline(gst_parse_launch(launch.toUtf8().constData(), &raw));
    const gstsupport::Error error(raw);
    // gst_parse_launch can return a pipeline together with a non-fatal error; both cases count as
    // failure here.
    if (pipeline == nullptr || error != nullptr) {
        return error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
    }
    const gstsupport::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_object_set(sink.get(), "location", QFile::encodeName(path).constData(), nullptr);
    const gstsupport::Bus bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // Blocks up to kFixtureBound for the first EOS or ERROR message and skips any other; a null
    // message means the time ran out.
    const gstsupport::Message message(gst_bus_timed_pop_filtered(
        bus.get(), kFixtureBound,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (message == nullptr) return QStringLiteral("no end of stream");
    // Only the fact of an error is reported, not its text.
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) return QStringLiteral("error");
    return {};
}

QString makeTagged(const QString& path, const Tags& tags, int milliseconds) {
    // The suffix check is case-sensitive: any other name, ".FLAC" included, becomes a WAV file.
    const bool flac = path.endsWith(QStringLiteral(".flac"));
    if (const QString error = makeTone(
            path, flac ? QStringLiteral("flacenc") : QStringLiteral("wavenc"), milliseconds);
        !error.isEmpty()) {
        return error;
    }
    const auto text = [](const QString& value) {
        return TagLib::String(value.toStdString(), TagLib::String::UTF8);
    };
    // The same PNG bytes go into either format, so a test can compare pictureOf against cover().
    const QByteArray image = cover();
    const TagLib::ByteVector imageBytes(image.constData(), unsigned(image.size()));
    const auto fill = [&](TagLib::Tag* tag) {
        tag->setTitle(text(tags.title));
        tag->setArtist(text(tags.artist));
        tag->setAlbum(text(tags.album));
        tag->setTrack(tags.track);
    };
    if (flac) {
        TagLib::FLAC::File file(QFile::encodeName(path).constData());
        // xiphComment(true) creates the Vorbis comment block when the file has none.
        fill(file.xiphComment(true));
        file.xiphComment(true)->addField("MOOD", text(tags.mood));
        auto picture = std::make_unique<TagLib::FLAC::Picture>();
        picture->setData(imageBytes);
        picture->setMimeType("image/png");
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        // addPicture takes ownership, hence release; the unique_ptr only guards the picture until
        // then.
        file.addPicture(picture.release());
        return file.save() ? QString() : QStringLiteral("cannot tag");
    }
    TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    fill(tag);
    // The map is read after fill because setProperties replaces the tag's contents with the map.
    // Read earlier, it would wipe the title, artist, album and track just set; read here, it only
    // adds MOOD in whatever frame TagLib maps it to.
    TagLib::PropertyMap properties = tag->properties();
    properties.replace("MOOD", TagLib::StringList(text(tags.mood)));
    tag->setProperties(properties);
    auto picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    picture->setPicture(imageBytes);
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    // The tag owns frames added to it, hence release.
    tag->addFrame(picture.release());
    return file.save() ? QString() : QStringLiteral("cannot tag");
}

QByteArray cover() {
    // A 24×24 blue image with a 12×12 yellow square inset by 6 pixels on each side.
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    // The temporary QPainter is destroyed at the end of this statement, so painting is finished
    // before the image is encoded.
    QPainter(&image).fillRect(6, 6, 12, 12, QColor(230, 200, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pictureOf(const QString& path) {
    // false skips reading audio properties; only tags and pictures are needed.
    const TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
    if (ref.isNull()) return {};
    const auto bytes = [](const TagLib::ByteVector& data) {
        return QByteArray(data.data(), qsizetype(data.size()));
    };
    // Dispatches on the concrete file type. Ogg files reach the last case through their Vorbis
    // comment; a WAV file, or any other type, matches none and yields empty.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
        if (mpeg->ID3v2Tag() == nullptr) return {};
        // Takes the first APIC frame that casts to a picture frame, whatever its picture type.
        for (auto* frame : mpeg->ID3v2Tag()->frameListMap()["APIC"]) {
            if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
                return bytes(p->picture());
            }
        }
        return {};
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(ref.file())) {
        if (!mp4->tag()->contains("covr")) return {};
        // Only the first cover item is returned.
        const auto covers = mp4->tag()->item("covr").toCoverArtList();
        return covers.isEmpty() ? QByteArray() : bytes(covers.front().data());
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file())) {
        const auto pictures = flac->pictureList();
        return pictures.isEmpty() ? QByteArray() : bytes(pictures.front()->data());
    }
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(ref.tag())) {
        const auto pictures = xiph->pictureList();
        return pictures.isEmpty() ? QByteArray() : bytes(pictures.front()->data());
    }
    return {};
}

Tags tagsOf(const QString& path) {
    const TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
    // Unreadable or untagged files give a default Tags: empty strings and track 0.
    if (ref.isNull() || ref.tag() == nullptr) return {};
    const auto text = [](const TagLib::String& s) {
        // to8Bit(true) yields UTF-8, matching fromStdString.
        return QString::fromStdString(s.to8Bit(true));
    };
    // MOOD is read through the file's generic property map, so one key serves every format; only
    // the first value is kept.
    const TagLib::StringList mood = ref.file()->properties()["MOOD"];
    return {text(ref.tag()->title()), text(ref.tag()->artist()), text(ref.tag()->album()),
            ref.tag()->track(), mood.isEmpty() ? QString() : text(mood.front())};
}

std::optional<Discovered> discover(const QString& path) {
    // Also nullopt when GStreamer cannot start.
    if (!gstsupport::start().isEmpty()) return std::nullopt;
    GError* raw = nullptr;
    const std::unique_ptr<GstDiscoverer, ObjectUnref> discoverer(
        gst_discoverer_new(10 * GST_SECOND, &raw));
    gstsupport::Error error(raw);
    if (discoverer == nullptr) return std::nullopt;
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    // GLib requires a GError out-parameter to point to null before each call, hence the reset
    // between the two calls.
    raw = nullptr;
    const std::unique_ptr<GstDiscovererInfo, ObjectUnref> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.constData(), &raw));
    error.reset(raw);
    // Any result but OK, such as a timeout or a missing plugin, counts as "cannot play".
    if (info == nullptr || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK) {
        return std::nullopt;
    }
    const auto capsName = [](GstDiscovererStreamInfo* stream) {
        if (stream == nullptr) return QString();
        // The caps come with a reference held here and released below. The name is copied into a
        // QString before that, because the structure belongs to the caps.
        GstCaps* caps = gst_discoverer_stream_info_get_caps(stream);
        const QString name =
            caps != nullptr && gst_caps_get_size(caps) > 0
                ? QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)))
                : QString();
        if (caps != nullptr) gst_caps_unref(caps);
        return name;
    };
    Discovered found;
    const std::unique_ptr<GstDiscovererStreamInfo, ObjectUnref> top(
        gst_discoverer_info_get_stream_info(info.get()));
    // Only container stream info fills container; a bare stream leaves it empty.
    if (top != nullptr && GST_IS_DISCOVERER_CONTAINER_INFO(top.get())) {
        found.container = capsName(top.get());
    }
    GList* audio = gst_discoverer_info_get_audio_streams(info.get());
    // Only the first audio stream is named; list_free releases the list and its entries.
    if (audio != nullptr) found.audio = capsName(GST_DISCOVERER_STREAM_INFO(audio->data));
    gst_discoverer_stream_info_list_free(audio);
    // Nanoseconds to milliseconds, truncated: 1499999999 ns gives 1499.
    found.durationMs = qint64(gst_discoverer_info_get_duration(info.get()) / GST_MSECOND);
    return found;
}

}  // namespace convertfixtures
