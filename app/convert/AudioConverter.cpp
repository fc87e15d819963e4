/*
 * Converts one file by building a GStreamer launch line from the rule's first installed encoder
 * and its muxers, writing into a hidden partial file beside the target. A buffer probe on the
 * converter's input records the span of decoded audio, while the calling thread polls the bus in
 * 100 ms steps for end of stream, an error or a set cancel flag. After end of stream the pipeline
 * is released so the sink closes the file. The decoded span is then checked against a lossless
 * header's length and the tags are carried over. Only after that is the partial file renamed onto
 * the target; every earlier return leaves it to PartialFile's destructor, which deletes it.
 */
#include "convert/AudioConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

#include "convert/CancelFlag.h"
#include "convert/GstSupport.h"
#include "convert/SourceFacts.h"
#include "convert/TagTransfer.h"

namespace {

// Polling the bus this often bounds how long a cancel waits.
constexpr GstClockTime kPollStep = 100 * GST_MSECOND;

// Looks the element up in the registry without creating one; the wrapper drops the factory
// reference again.
bool exists(const QString& element) {
    const gstsupport::Factory factory(gst_element_factory_find(element.toUtf8().constData()));
    return factory != nullptr;
}

// "a, b or c"
QString alternatives(QStringList words) {
    // Duplicates go first, so a package shared by several choices is named once: {"a", "b", "a",
    // "c"} gives "a, b or c", a single word stays as it is, and an empty list gives "".
    words.removeDuplicates();
    if (words.size() < 2) return words.join(QString());
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// choices must hold at least one element, since the label comes from the first; names and packages
// are each listed as alternatives.
QString missingMessage(const QList<ConversionRule::Element>& choices) {
    QStringList names;
    QStringList packages;
    for (const ConversionRule::Element& element : choices) {
        names << element.name;
        packages << element.package;
    }
    return QStringLiteral("%1 (%2) is not installed: install %3")
        .arg(choices.front().label, alternatives(names), alternatives(packages));
}

// The converted file's name while it is written: hidden, unique, in the target's folder so
// that the rename at the end stays on one file system. Removed unless kept.
class PartialFile {
  public:
    // QTemporaryFile replaces XXXXXX with unique characters and creates the file on open, so
    // /m/a.opus reserves something like /m/.a.opus.k3Fq9Z.part. Auto-removal is off so the file
    // outlives the QTemporaryFile. If open fails, name stays empty, which convert reports as being
    // unable to write in the folder.
    explicit PartialFile(const QString& target) {
        const QFileInfo info(target);
        QTemporaryFile reserved(
            info.dir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
        reserved.setAutoRemove(false);
        if (reserved.open()) name = reserved.fileName();
    }
    // Deletes the partial file on every path except a successful keepAs, which empties name.
    ~PartialFile() {
        if (!name.isEmpty()) QFile::remove(name);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const QString& path() const { return name; }
    // Renames it to target (atomically replacing what is there); true when it is there.
    bool keepAs(const QString& target) {
        // On failure name is kept, so the destructor still removes the partial file.
        if (std::rename(QFile::encodeName(name).constData(),
                        QFile::encodeName(target).constData()) != 0) {
            return false;
        }
        name.clear();
        return true;
    }

  private:
    QString name;
};

// The span of the decoded audio, seen on its way into the converter; written by the one
// streaming thread and read after the pipeline stopped.
struct DecodedSpan {
    // first stays NONE until a buffer with a valid timestamp arrives; end is the furthest
    // timestamp plus duration seen.
    GstClockTime first = GST_CLOCK_TIME_NONE;
    GstClockTime end = 0;

    // With first 0 and end 3.5 s this gives 3500; with no timestamped buffer, or end not past
    // first, it gives 0.
    qint64 milliseconds() const {
        return GST_CLOCK_TIME_IS_VALID(first) && end > first ? qint64((end - first) / GST_MSECOND)
                                                             : 0;
    }
};

// Runs on the streaming thread for each buffer entering the converter's sink pad. Buffers without
// a timestamp are ignored, a missing duration counts as 0, and GST_PAD_PROBE_OK lets every buffer
// pass unchanged.
GstPadProbeReturn noteSpan(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* span = static_cast<DecodedSpan*>(data);
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (!GST_CLOCK_TIME_IS_VALID(span->first)) span->first = GST_BUFFER_PTS(buffer);
        const GstClockTime duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
        span->end = std::max(span->end, GST_BUFFER_PTS(buffer) + duration);
    }
    return GST_PAD_PROBE_OK;
}

// A lossless file tells its exact length in its header; decoding that stops well short of it
// means the file was cut off (a copy that did not finish), which decoders pass over silently.
QString cutShort(const QString& source, qint64 decodedMs) {
    const SourceFacts facts = SourceFacts::of(source);
    if (!facts.lossless || facts.durationMs <= 0) return {};
    // The slack is 1% of the length but at least 500 ms. A 240000 ms header gives 2400 ms, so
    // 237000 decoded fails (239400 < 240000) with "the file ends after 237.0 of its 240.0
    // seconds". Lossy files and unknown lengths are never checked.
    const qint64 tolerance = std::max<qint64>(500, facts.durationMs / 100);
    if (decodedMs + tolerance >= facts.durationMs) return {};
    return QStringLiteral("the file ends after %1 of its %2 seconds")
        .arg(double(decodedMs) / 1000.0, 0, 'f', 1)
        .arg(double(facts.durationMs) / 1000.0, 0, 'f', 1);
}

// Both outputs are handed to owning wrappers so they are freed; the debug text is not used.
QString messageOf(GstMessage* message) {
    GError* raw = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    const gstsupport::Error error(raw);
    const gstsupport::Text details(debug);
    return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

}  // namespace

AudioConverter::AudioConverter(ConversionRule rule, const int& cancelFlag, const int* stopFlag)
    : rule(std::move(rule)), cancelFlag(cancelFlag), stopFlag(stopFlag) {}

// Either flag stops the conversion; the stop flag is optional.
bool AudioConverter::cancelled() const {
    return cancelflag::isSet(cancelFlag) || (stopFlag != nullptr && cancelflag::isSet(*stopFlag));
}

QString AudioConverter::missingElements(const ConversionRule& rule) {
    // A failure from gstsupport::start is returned as is. One installed encoder is enough, but the
    // three decoding elements and every muxer are each required, and only the first missing one is
    // named.
    if (const QString failure = gstsupport::start(); !failure.isEmpty()) return failure;
    const QList<ConversionRule::Element> encoders = rule.encoders();
    if (std::none_of(encoders.begin(), encoders.end(),
                     [](const ConversionRule::Element& e) { return exists(e.name); })) {
        return missingMessage(encoders);
    }
    const QList<ConversionRule::Element> decoding{{QStringLiteral("decodebin"),
                                                   QStringLiteral("the decoder"),
                                                   {},
                                                   QStringLiteral("gstreamer1.0-plugins-base")},
                                                  {QStringLiteral("audioconvert"),
                                                   QStringLiteral("the audio converter"),
                                                   {},
                                                   QStringLiteral("gstreamer1.0-plugins-base")},
                                                  {QStringLiteral("audioresample"),
                                                   QStringLiteral("the audio resampler"),
                                                   {},
                                                   QStringLiteral("gstreamer1.0-plugins-base")}};
    for (const ConversionRule::Element& element : decoding + rule.muxers()) {
        if (!exists(element.name)) return missingMessage({element});
    }
    return {};
}

AudioConverter::Result AudioConverter::convert(const QString& source, const QString& target) const {
    const auto failed = [&](const QString& why) {
        return Result{Outcome::Failed, QStringLiteral("cannot decode %1: %2").arg(source, why)};
    };
    // Checked on each conversion, so an element removed since an earlier check fails here rather
    // than in the launch parser.
    if (const QString missing = missingElements(rule); !missing.isEmpty()) {
        return {Outcome::Failed, missing};
    }
    if (!QFileInfo(source).isFile()) return failed(QStringLiteral("no such file"));

    // Reserved before building the pipeline, so an unwritable folder fails before any decoding.
    PartialFile partial(target);
    if (partial.path().isEmpty()) {
        return {Outcome::Failed, QStringLiteral("cannot convert %1: cannot write in %2")
                                     .arg(source, QFileInfo(target).absolutePath())};
    }

    // The first installed encoder in the rule's order wins, with its settings appended to the
    // name.
    QString encoder;
    for (const ConversionRule::Element& element : rule.encoders()) {
        if (exists(element.name)) {
            encoder = element.name + QLatin1Char(' ') + element.settings;
            break;
        }
    }
    // Joined with " ! " this reads, for example, "filesrc name=source ! decodebin ! audioconvert
    // name=convert ! audioresample ! opusenc … ! oggmux … ! filesink name=sink"; the names let the
    // code fetch those elements below.
    QStringList chain{QStringLiteral("filesrc name=source"), QStringLiteral("decodebin"),
                      QStringLiteral("audioconvert name=convert"), QStringLiteral("audioresample"),
                      encoder};
    for (const ConversionRule::Element& muxer : rule.muxers()) {
        chain << muxer.name + QLatin1Char(' ') + muxer.settings;
    }
    chain << QStringLiteral("filesink name=sink");

    GError* rawError = nullptr;
    gstsupport::Pipeline pipeline(
        gst_parse_launch(chain.join(QStringLiteral(" ! ")).toUtf8().constData(), &rawError));
    const gstsupport::Error parseError(rawError);
    // gst_parse_launch can return a pipeline together with an error, so either one counts as a
    // failure.
    if (pipeline == nullptr || parseError != nullptr) {
        return failed(parseError ? QString::fromUtf8(parseError->message) : QString());
    }
    // Paths are set as properties: inside the launch text they would need quoting.
    const gstsupport::Element sourceElement(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    const gstsupport::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_object_set(sourceElement.get(), "location", QFile::encodeName(source).constData(), nullptr);
    g_object_set(sink.get(), "location", QFile::encodeName(partial.path()).constData(), nullptr);
    DecodedSpan decoded;
    {
        // Scoped so the references to the converter and its pad are dropped right after the probe
        // is added.
        const gstsupport::Element convert(gst_bin_get_by_name(GST_BIN(pipeline.get()), "convert"));
        const gstsupport::Pad input(gst_element_get_static_pad(convert.get(), "sink"));
        gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_BUFFER, noteSpan, &decoded, nullptr);
    }

    const gstsupport::Bus bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (;;) {
        // Checked before every wait, so a set flag is seen within one poll step; the return tears
        // down the pipeline, and the partial file is removed.
        if (cancelled()) return {Outcome::Cancelled, {}};
        const gstsupport::Message message(gst_bus_timed_pop_filtered(
            bus.get(), kPollStep,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        // A timeout only loops back to check the flags again.
        if (message == nullptr) continue;
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
            return failed(messageOf(message.get()));
        }
        break;
    }
    // The sink closes the file when the pipeline stops; only then is it whole.
    pipeline.reset();
    // With the pipeline gone the probe no longer runs, so the span is final here.
    if (const QString shortBy = cutShort(source, decoded.milliseconds()); !shortBy.isEmpty()) {
        return failed(shortBy);
    }

    // Tags go onto the partial file, so the target never appears untagged.
    if (const QString error = TagTransfer::carry(source, partial.path(), rule.format);
        !error.isEmpty()) {
        return {Outcome::Failed, error};
    }
    // If the rename fails the partial file is removed, leaving nothing at either name.
    if (!partial.keepAs(target)) {
        return {Outcome::Failed,
                QStringLiteral("cannot convert %1: cannot write %2").arg(source, target)};
    }
    return {Outcome::Converted, {}};
}
