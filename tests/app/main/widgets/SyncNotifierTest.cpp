/*
 * Checks both halves of SyncNotifier. wanted decides whether a finished sync deserves a desktop
 * notice. message builds the D-Bus Notify call to org.freedesktop.Notifications, with its body
 * escaped so that a device's or a track's name cannot be read as markup.
 */
#include "main/widgets/SyncNotifier.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariantMap>

namespace {

TEST(SyncNotifierTest, OnlyLongSyncsBehindOtherWindows) {
    const struct {
        qint64 elapsedMs;
        bool active;
        bool wanted;
    } cases[] = {{SyncNotifier::kLongSyncMs, false, true},
                 {SyncNotifier::kLongSyncMs - 1, false, false},
                 {10 * SyncNotifier::kLongSyncMs, true, false},
                 {0, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SyncNotifier::wanted(c.elapsedMs, c.active), c.wanted)
            << c.elapsedMs << " ms, active " << c.active;
    }
}

TEST(SyncNotifierTest, TheNotifyCallCarriesPlainText) {
    const QDBusMessage call = SyncNotifier::message(
        QStringLiteral("Finished"), QStringLiteral("Simon & Garfunkel <b>sent</b>"));
    EXPECT_EQ(call.service(), QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_EQ(call.member(), QStringLiteral("Notify"));
    const QList<QVariant> arguments = call.arguments();
    // Notify takes eight arguments. Index 1 is the id to replace, where 0 asks for a new notice.
    // Index 7 is the expiry timeout, where -1 leaves it to the server.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments[0].toString(), QStringLiteral("QuilloryMac"));
    EXPECT_EQ(arguments[1].toUInt(), 0u);
    EXPECT_EQ(arguments[3].toString(), QStringLiteral("Finished"));
    // Servers may read the body as markup: a device's or a track's name is shown as it is.
    EXPECT_EQ(arguments[4].toString(),
              QStringLiteral("Simon &amp; Garfunkel &lt;b&gt;sent&lt;/b&gt;"));
    EXPECT_EQ(arguments[7].toInt(), -1);
}

}  // namespace
