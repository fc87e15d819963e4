/*
 * Builds a Notify call on the freedesktop notifications interface and sends it on the session bus,
 * doing nothing when no session bus is connected.
 */
#include "main/widgets/SyncNotifier.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

bool SyncNotifier::wanted(qint64 elapsedMs, bool windowActive) {
    // For example, a 45-second sync with the window in the background notifies; the same sync with
    // the window active, or a 20-second one, does not.
    return !windowActive && elapsedMs >= kLongSyncMs;
}

QDBusMessage SyncNotifier::message(const QString& title, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, expiry (-1: the server's)
    call << QStringLiteral("QuilloryMac") << 0u << QStringLiteral("quillorymac") << title
         << body.toHtmlEscaped() << QStringList() << QVariantMap() << -1;
    return call;
}

void SyncNotifier::notify(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // NoBlock returns at once; any error reply, such as from a missing service, is never looked
    // at.
    bus.call(message(title, body), QDBus::NoBlock);
}
