/*
 * Copies a source's tags and cover pictures into its converted file without overwriting what the
 * converted file already holds. carry reads the source's property map and gathers its pictures
 * from wherever that file type keeps them. It then opens the target as the rule's format, adds
 * only the keys and pictures the target lacks, and saves only when something was added. It returns
 * an empty string on success, and also when the source cannot be read; it returns a message when
 * the target cannot be read or written.
 */
#include "convert/TagTransfer.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <memory>
#include <vector>

namespace {

// A picture in a neutral form, so art read from one tag system can be written into another.
struct Picture {
    TagLib::ByteVector data;
    TagLib::String mimeType;
    int type = 3;  // the front cover, in the numbering ID3v2 and FLAC share
    TagLib::String description;
};

// What the encoder writes about itself is true of the converted file, not of the source's.
bool carried(const TagLib::String& key) {
    return key != "ENCODER" && key != "ENCODING";
}

void add(std::vector<Picture>& pictures, const TagLib::List<TagLib::FLAC::Picture*>& list) {
    for (const TagLib::FLAC::Picture* p : list) {
        pictures.push_back({p->data(), p->mimeType(), p->type(), p->description()});
    }
}

void add(std::vector<Picture>& pictures, TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) return;
    // The dynamic_cast skips any APIC frame that TagLib did not parse into an
    // AttachedPictureFrame.
    for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"]) {
        if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            pictures.push_back({p->picture(), p->mimeType(), p->type(), p->description()});
        }
    }
}

void add(std::vector<Picture>& pictures, TagLib::MP4::Tag* tag) {
    if (tag == nullptr || !tag->contains("covr")) return;
    for (const TagLib::MP4::CoverArt& cover : tag->item("covr").toCoverArtList()) {
        // MP4 covers carry only an image format, which is mapped here to a MIME type (empty when
        // unknown); they have no picture type or description, so front cover and no description
        // are assumed.
        const char* mime = cover.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                           : cover.format() == TagLib::MP4::CoverArt::GIF  ? "image/gif"
                           : cover.format() == TagLib::MP4::CoverArt::BMP  ? "image/bmp"
                           : cover.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                                                           : "";
        pictures.push_back({cover.data(), mime, 3, ""});
    }
}

// APE tags keep a picture as its file name, a zero byte, then the image.
void add(std::vector<Picture>& pictures, TagLib::APE::Tag* tag) {
    if (tag == nullptr) return;
    const auto& items = tag->itemListMap();
    const auto found = items.find("COVER ART (FRONT)");
    if (found == items.end()) return;
    const TagLib::ByteVector value = found->second.binaryData();
    const int zero = value.find('\0');
    // A value with no zero byte yields no picture; the MIME type stays empty, and coverFormat
    // treats that as JPEG.
    if (zero >= 0) pictures.push_back({value.mid(zero + 1), "", 3, ""});
}

std::vector<Picture> picturesOf(TagLib::File* file) {
    std::vector<Picture> pictures;
    // Native FLAC picture blocks win; pictures in its Xiph comment are read only when there are
    // none, so the same art is not gathered twice.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        add(pictures, flac->pictureList());
        if (pictures.empty() && flac->hasXiphComment())
            add(pictures, flac->xiphComment()->pictureList());
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        add(pictures, mpeg->ID3v2Tag());
    } else if (auto* wave = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        // WAV and AIFF files are read only when they already hold an ID3v2 tag.
        add(pictures, wave->hasID3v2Tag() ? wave->ID3v2Tag() : nullptr);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        add(pictures, aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        add(pictures, mp4->tag());
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        add(pictures, ape->APETag());
    } else if (auto* wavPack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        add(pictures, wavPack->APETag());
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        add(pictures, xiph->pictureList());
    }
    return pictures;
}

TagLib::MP4::CoverArt::Format coverFormat(const TagLib::String& mimeType) {
    if (mimeType == "image/png") return TagLib::MP4::CoverArt::PNG;
    if (mimeType == "image/gif") return TagLib::MP4::CoverArt::GIF;
    if (mimeType == "image/bmp") return TagLib::MP4::CoverArt::BMP;
    // Any other MIME type, the empty one included, is written as JPEG.
    return TagLib::MP4::CoverArt::JPEG;
}

// Adds the pictures when the target has none; true when it changed the target.
bool addPictures(TagLib::File* target, const std::vector<Picture>& pictures) {
    if (pictures.empty()) return false;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(target)) {
        std::vector<Picture> present;
        add(present, mpeg->ID3v2Tag());
        // A target that already has art keeps only its own; pictures are never merged.
        if (!present.empty()) return false;
        for (const Picture& p : pictures) {
            auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
            frame->setPicture(p.data);
            frame->setMimeType(p.mimeType);
            frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
            frame->setDescription(p.description);
            // ID3v2Tag(true) makes the tag when it is absent; the tag takes ownership of each
            // released frame.
            mpeg->ID3v2Tag(true)->addFrame(frame.release());
        }
        return true;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(target)) {
        if (mp4->tag()->contains("covr")) return false;
        TagLib::MP4::CoverArtList covers;
        for (const Picture& p : pictures) covers.append({coverFormat(p.mimeType), p.data});
        // All covers go into one covr item, which was checked to be absent, so nothing is
        // replaced.
        mp4->tag()->setItem("covr", covers);
        return true;
    }
    auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(target->tag());
    // Targets that are neither MP3, MP4 nor Xiph-tagged get no pictures.
    if (xiph == nullptr || !xiph->pictureList().isEmpty()) return false;
    for (const Picture& p : pictures) {
        auto picture = std::make_unique<TagLib::FLAC::Picture>();
        picture->setData(p.data);
        picture->setMimeType(p.mimeType);
        picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
        picture->setDescription(p.description);
        xiph->addPicture(picture.release());
    }
    return true;
}

// The converted file opened as its format: its temporary name says nothing of it.
std::unique_ptr<TagLib::File> openTarget(const QByteArray& path, ConversionRule::Format format) {
    // false: no audio properties are needed, only the tags.
    switch (format) {
        case ConversionRule::Format::Opus:
            return std::make_unique<TagLib::Ogg::Opus::File>(path.constData(), false);
        case ConversionRule::Format::Vorbis:
            return std::make_unique<TagLib::Ogg::Vorbis::File>(path.constData(), false);
        case ConversionRule::Format::Mp3:
            return std::make_unique<TagLib::MPEG::File>(path.constData(), false);
        case ConversionRule::Format::Aac:
            return std::make_unique<TagLib::MP4::File>(path.constData(), false);
    }
    // Reached only for a Format value outside the four cases; carry reports it as an unreadable
    // converted file.
    return nullptr;
}

bool save(TagLib::File* target) {
    // ID3v2 alone: an ID3v1 tag beside it would only hold the same names, cut short.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(target)) {
        // StripOthers removes every other tag from the file, and the ID3v2 tag is written as
        // version 2.4.
        return mpeg->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate);
    }
    return target->save();
}

}  // namespace

QString TagTransfer::carry(const QString& source, const QString& target,
                           ConversionRule::Format format) {
    const TagLib::FileRef from(QFile::encodeName(source).constData(), false);
    // An unreadable source has nothing to carry, and that is not an error.
    if (from.isNull()) return {};
    const TagLib::PropertyMap wanted = from.file()->properties();
    const std::vector<Picture> pictures = picturesOf(from.file());

    const std::unique_ptr<TagLib::File> to = openTarget(QFile::encodeName(target), format);
    if (to == nullptr || !to->isValid()) {
        return QStringLiteral("cannot read the converted file of %1").arg(source);
    }
    TagLib::PropertyMap properties = to->properties();
    bool changed = false;
    // Keys the target already has keep their own values. Example: a source with TITLE, ARTIST and
    // ENCODER and a target with TITLE gives the target ARTIST only; ENCODER is never carried.
    for (const auto& [key, values] : wanted) {
        if (carried(key) && !properties.contains(key)) {
            properties.insert(key, values);
            changed = true;
        }
    }
    if (changed) to->setProperties(properties);
    // addPictures is evaluated before the || so it always runs; with the operands the other way
    // round, a tag change would short-circuit the pictures away.
    changed = addPictures(to.get(), pictures) || changed;
    if (changed && !save(to.get())) {
        return QStringLiteral("cannot write the tags of %1 into its converted file").arg(source);
    }
    return {};
}
