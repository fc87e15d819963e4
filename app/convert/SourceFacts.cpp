/*
 * Opens a file with TagLib and takes its bitrate and length. The concrete TagLib file class then
 * decides whether the audio is lossless and, for lossy files, which rule format the file is
 * already in.
 */
#include "convert/SourceFacts.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <QFile>

namespace {

// WAVE format tags of uncompressed audio: PCM, IEEE float, and the extensible header that
// wraps either.
bool uncompressedWave(int formatTag) {
    return formatTag == 0x0001 || formatTag == 0x0003 || formatTag == 0xFFFE;
}

}  // namespace

SourceFacts SourceFacts::of(const QString& path) {
    SourceFacts facts;
    const TagLib::FileRef ref(QFile::encodeName(path).constData(), true,
                              TagLib::AudioProperties::Average);
    // A file without readable audio properties keeps the defaults: lossy at 0 kbps, which applies
    // never converts.
    if (ref.isNull() || ref.audioProperties() == nullptr) return facts;
    facts.kbps = ref.audioProperties()->bitrate();
    facts.durationMs = ref.audioProperties()->lengthInMilliseconds();

    TagLib::File* file = ref.file();
    // These classes hold only lossless audio, so the file type alone decides.
    if (dynamic_cast<TagLib::FLAC::File*>(file) != nullptr ||
        dynamic_cast<TagLib::Ogg::FLAC::File*>(file) != nullptr ||
        dynamic_cast<TagLib::RIFF::AIFF::File*>(file) != nullptr ||
        dynamic_cast<TagLib::APE::File*>(file) != nullptr ||
        dynamic_cast<TagLib::TrueAudio::File*>(file) != nullptr) {
        facts.lossless = true;
    } else if (auto* wave = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        // WAV and WavPack can carry either kind of audio, so their headers decide.
        facts.lossless = uncompressedWave(wave->audioProperties()->format());
    } else if (auto* wavPack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        facts.lossless = wavPack->audioProperties()->isLossless();
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        // An MP4 holding ALAC is lossless; one holding AAC records its format, so applies can skip
        // re-encoding at or below the rule's bitrate.
        const auto codec = mp4->audioProperties()->codec();
        facts.lossless = codec == TagLib::MP4::Properties::ALAC;
        if (codec == TagLib::MP4::Properties::AAC) facts.format = ConversionRule::Format::Aac;
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // Only layer 3 counts as MP3; other MPEG layers get no format, so applies never treats
        // them as already in the target format.
        if (mpeg->audioProperties()->layer() == 3) facts.format = ConversionRule::Format::Mp3;
    } else if (dynamic_cast<TagLib::Ogg::Opus::File*>(file) != nullptr) {
        facts.format = ConversionRule::Format::Opus;
    } else if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file) != nullptr) {
        facts.format = ConversionRule::Format::Vorbis;
    }
    return facts;
}
