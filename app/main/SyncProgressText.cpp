/*
 * Turns the engine's step words and the file-sending reports into the progress sheet's text. step
 * maps fixed engine phrases to the window's words, and otherwise sorts the words by a cover prefix
 * or a playlist suffix. report keeps recent (elapsedMs, bytesDone) samples and measures speed and
 * time left from the oldest sample kept, so it expects elapsedMs that grows from call to call.
 */
#include "main/SyncProgressText.h"

#include <QLocale>

namespace {
// The speed is measured over this much of the latest sending, and told once it spans a second.
constexpr qint64 kWindowMs = 10'000;
constexpr qint64 kLeastSpanMs = 1'000;
}  // namespace

QString SyncProgressText::step(const QString& engineWords) {
    // Exact matches are tried first, before the prefix and suffix checks.
    static const std::pair<const char*, const char*> kSteps[] = {
        {"Connecting to database..", "Reading what was sent to the device before"},
        {"Connecting to android device..", "Connecting to the device"},
        {"Checking pre-synced files", "Checking what the device already has"},
        {"Connecting to device", "Connecting to the device"},
    };
    for (const auto& [engine, words] : kSteps) {
        if (engineWords == QLatin1String(engine)) return QLatin1String(words);
    }
    const QLatin1String art("Syncing art :");
    // For example, "Syncing art :Kyrrð" gives "Sending the cover of Kyrrð".
    if (engineWords.startsWith(art)) {
        return QStringLiteral("Sending the cover of %1").arg(engineWords.mid(art.size()));
    }
    const QLatin1String playlist(".m3u");
    // For example, "Mix.m3u" gives "Sending the playlist Mix".
    if (engineWords.endsWith(playlist)) {
        return QStringLiteral("Sending the playlist %1").arg(engineWords.chopped(playlist.size()));
    }
    return QStringLiteral("Sending %1").arg(engineWords);
}

QString SyncProgressText::size(qint64 bytes) {
    // The C locale always writes a decimal point, and the SI format divides by 1000: 4,200,000
    // bytes gives "4.2 MB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString SyncProgressText::timeLeft(qint64 seconds) {
    // The floor of 1 stops a "0 s" from showing.
    if (seconds < 60) return QStringLiteral("about %1 s left").arg(std::max<qint64>(seconds, 1));
    // Rounds to the nearest minute: 89 s gives 1 min, 90 s gives 2 min, and 3,900 s gives 65 min,
    // shown as "1 h 5 min".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60) return QStringLiteral("about %1 min left").arg(minutes);
    if (minutes % 60 == 0) return QStringLiteral("about %1 h left").arg(minutes / 60);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

ProgressInfo SyncProgressText::report(const SyncStatusCallback::Files& files, qint64 elapsedMs) {
    const qint64 done = files.bytesDone;
    // Raising total to at least done keeps the percent at 100 or below.
    const qint64 total = std::max<qint64>(files.bytesToSend, done);
    // The trim below drops the oldest sample while the second oldest is at least 10 s old, keeping
    // two at least. With reports at 0, 4, 8, 12 and 16 s, the 16 s report drops 0 s and leaves a
    // 12 s span.
    recent.emplace_back(elapsedMs, done);
    while (recent.size() > 2 && elapsedMs - recent[1].first >= kWindowMs) recent.pop_front();

    ProgressInfo info;
    info.percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    info.title = (files.tracksToSend == 1 ? QStringLiteral("%1 of %2 track sent")
                                          : QStringLiteral("%1 of %2 tracks sent"))
                     .arg(files.tracksDone)
                     .arg(files.tracksToSend);
    QString where = QString::fromStdString(files.album);
    if (!files.artist.empty()) where += QStringLiteral(" \u2014 ") + QString::fromStdString(files.artist);
    QString figures = QStringLiteral("%1 of %2").arg(size(done), size(total));
    const qint64 spanMs = elapsedMs - recent.front().first;
    const qint64 spanBytes = done - recent.front().second;
    // A speed is given only over a span of at least a second in which bytes grew, so a stall shows
    // no speed.
    if (spanMs >= kLeastSpanMs && spanBytes > 0) {
        // For example, 2,100,000 bytes in 1,000 ms is "2.1 MB/s", and 27,300,000 bytes left take
        // 13 s.
        const qint64 perSecond = spanBytes * 1000 / spanMs;
        figures += QStringLiteral(" \u00b7 %1/s \u00b7 %2")
                       .arg(size(perSecond), timeLeft((total - done) / std::max<qint64>(perSecond, 1)));
    }
    // Without an album, the detail is the figures line alone.
    info.detail = where.isEmpty() ? figures : where + QLatin1Char('\n') + figures;
    return info;
}
