// What a conversion rule needs to know of a track's file: whether its audio is lossless, its
// format when it is one a rule makes, its bitrate and its duration. Read with TagLib.
#pragma once

#include <QString>
#include <optional>

#include "convert/ConversionRule.h"

struct SourceFacts {
    bool lossless = false;  // FLAC, WAV/AIFF PCM, ALAC, WavPack (not hybrid), APE, TTA
    std::optional<ConversionRule::Format> format;  // of lossy sources in a format rules make
    int kbps = 0;
    qint64 durationMs = 0;

    // Reads the file's stream headers (not its whole audio). A file TagLib cannot read gives
    // the default facts: lossy, 0 kbps. Never throws; any thread, one file per call.
    static SourceFacts of(const QString& path);
};
