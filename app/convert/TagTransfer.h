// Carries a track's tags and embedded pictures into its converted file. GStreamer's encoders
// and muxers write most tags themselves; what they leave out (pictures, above all, and tags
// without a GStreamer name) is copied here with TagLib.
#pragma once

#include <QString>

#include "convert/ConversionRule.h"

class TagTransfer {
  public:
    // Adds to the converted file at target (written in format, whatever its name) every tag
    // and, when it has none, every picture of the source that it lacks; what it has is kept.
    // Returns an empty string, or why the target could not be written. A source TagLib cannot
    // read has nothing to carry. Never throws; any thread, one pair of files per call.
    static QString carry(const QString& source, const QString& target,
                         ConversionRule::Format format);
};
