// Tells the desktop (a freedesktop notification over the session bus) that a sync ended, when
// it ran long enough for the user to have turned to something else and the window is not in
// front. Without a notification service nothing is shown and nothing fails. Main thread.
#pragma once

#include <QDBusMessage>
#include <QString>
#include <QtGlobal>

class SyncNotifier {
  public:
    // A sync shorter than this is watched to its end.
    static constexpr qint64 kLongSyncMs = 30'000;

    // Whether a sync that ran elapsedMs should be told about, the window being active or not.
    static bool wanted(qint64 elapsedMs, bool windowActive);
    // The Notify call for a title and a body (plain text: notification servers may read markup,
    // so the body is escaped).
    static QDBusMessage message(const QString& title, const QString& body);
    // Sends it without waiting for the answer.
    static void notify(const QString& title, const QString& body);
};
