// Converts one track file into the format of a conversion rule with a GStreamer pipeline
// (decode, convert, resample, encode, mux), tags and embedded pictures carried over. The output
// appears under its name only once complete: it is written to a temporary name beside it and
// renamed at the end of the stream.
#pragma once

#include <QString>

#include "convert/ConversionRule.h"

class AudioConverter {
  public:
    enum class Outcome { Converted, Failed, Cancelled };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error;  // when Failed: why, naming the source ("cannot decode /a/x.flac: …")
    };

    // cancelFlag (and stopFlag when given) are read while converting, as std::atomic_ref<int>:
    // 1 or more stops the conversion within a second. Both must outlive the converter.
    AudioConverter(ConversionRule rule, const int& cancelFlag, const int* stopFlag = nullptr);

    // Converts source into target, replacing target when it exists. On failure or cancel
    // nothing is left at target or at the temporary name. Never throws; any thread, and
    // several conversions may run at once.
    Result convert(const QString& source, const QString& target) const;

    // Empty when GStreamer has an encoder and the muxers for the rule's format; else which
    // element is missing and the Debian package that installs it ("the Opus encoder (opusenc)
    // is not installed: install gstreamer1.0-plugins-base"). Any thread.
    static QString missingElements(const ConversionRule& rule);

  private:
    bool cancelled() const;

    ConversionRule rule;
    const int& cancelFlag;
    const int* stopFlag;
};
