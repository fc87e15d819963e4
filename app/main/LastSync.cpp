/*
 * Keeps one record per device under lastsync/ plus its base64url-encoded key. record() writes the
 * end time in UTC and a summary marked as stopped or failed. line() reads both back and words the
 * time relative to now, in now's time zone. A device is told apart by host and port as well when
 * compareProtocol against 1.1 is negative and a host is known.
 */
#include "main/LastSync.h"

#include <QLocale>
#include <QSettings>
#include <QTimeZone>

namespace {
// Device ids come from the network: the key is encoded so that no id can reach another group.
QString group(const ServerConnectInfo& device) {
    return QStringLiteral("lastsync/") +
           QString::fromLatin1(LastSync::keyOf(device).toUtf8().toBase64(
               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString whenText(const QDateTime& when, const QDateTime& now) {
    const QString time = QLocale::c().toString(when.time(), QStringLiteral("HH:mm"));
    // These are calendar days, not 24-hour spans: from 23:50 one day to 00:10 the next is 1, which
    // reads "yesterday".
    const qint64 days = when.date().daysTo(now.date());
    if (days == 0) return QStringLiteral("today at %1").arg(time);
    if (days == 1) return QStringLiteral("yesterday at %1").arg(time);
    // A sync older than yesterday, or a negative count from a later stored time, gets day, month
    // and year.
    return QStringLiteral("%1 at %2")
        .arg(QLocale::c().toString(when.date(), QStringLiteral("d MMM yyyy")), time);
}
}  // namespace

QString LastSync::keyOf(const ServerConnectInfo& device) {
    const QString id = QString::fromStdString(device.getDeviceId());
    if (device.compareProtocol("1.1") >= 0 || device.getHost().empty()) return id;
    return QStringLiteral("%1@%2:%3")
        .arg(id, QString::fromStdString(device.getHost()))
        .arg(device.getPort());
}

void LastSync::record(const ServerConnectInfo& device, const SyncResult& result,
                      const QDateTime& when) {
    QString what = result.summaryLine();
    if (result.cancelled()) {
        what = QStringLiteral("stopped: ") + what;
    } else if (result.error) {
        what = QStringLiteral("failed (%1): %2").arg(result.error->title(), what);
    }
    QSettings settings;
    settings.beginGroup(group(device));
    // The time is stored in UTC and converted in line() to now's zone, so a change of zone between
    // runs still shows the right local time.
    settings.setValue(QStringLiteral("when"), when.toUTC());
    settings.setValue(QStringLiteral("what"), what);
}

QString LastSync::line(const ServerConnectInfo& device, const QDateTime& now) {
    QSettings settings;
    settings.beginGroup(group(device));
    const QDateTime when = settings.value(QStringLiteral("when")).toDateTime();
    const QString what = settings.value(QStringLiteral("what")).toString();
    // A missing or half-written record gives no line at all.
    if (!when.isValid() || what.isEmpty()) return {};
    return QStringLiteral("Last sync: %1 \u2014 %2")
        .arg(whenText(when.toTimeZone(now.timeZone()), now), what);
}
