/*
 * Formats the Summary's counts as the one line the result sheets show.
 */
#include "main/SyncResult.h"

namespace {
// Singular only for exactly one track.
QString tracks(int count) {
    return count == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(count);
}
}  // namespace

QString SyncResult::summaryLine() const {
    QString line =
        QStringLiteral(
            "%1 sent, %2 deleted from the device, %3 already there, %4 skipped (unreadable), "
            "%5 declined by the device")
            .arg(tracks(summary.sent))
            .arg(summary.deleted)
            .arg(summary.present)
            .arg(summary.skipped)
            .arg(summary.declined);
    // The missing clause appears only when tracks are missing.
    if (summary.missing > 0) {
        line += QStringLiteral(", %1 missing locally (kept on the device)").arg(summary.missing);
    }
    return line + QLatin1Char('.');
}
