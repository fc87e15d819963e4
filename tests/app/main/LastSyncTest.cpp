/*
 * Checks LastSync, which keeps one record per device. record() stores a sync's outcome under the
 * key keyOf() derives from the device description, and line() renders it relative to a given
 * moment as today, yesterday or a full date. keyOf() uses the device id, or "unknown@host:port"
 * when the app sends none. QSettings is cleared first so that records from earlier runs do not
 * show up.
 */
#include "main/LastSync.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

// An empty id or protocol leaves that key out of the reply. The port is always 5051, so only the
// host tells id-less devices apart.
ServerConnectInfo device(const std::string& id, const std::string& protocol,
                         const std::string& host = "192.168.1.5") {
    // A device app of protocol 1.0 sends no id at all.
    std::map<std::string, std::string> reply{{"devicename", "Pixel"}};
    if (!id.empty()) reply["deviceid"] = id;
    if (!protocol.empty()) reply["server.protocol.version"] = protocol;
    ServerConnectInfo described(reply);
    described.setAddress(host, 5051);
    return described;
}

TEST(LastSyncTest, EachDeviceKeepsItsLastSync) {
    QSettings().clear();
    const QDateTime now(QDate(2026, 12, 13), QTime(18, 5));
    const ServerConnectInfo pixel = device("pixel-1", "2.0");
    // An id with a slash and dots still gets its own record, apart from pixel's.
    const ServerConnectInfo tablet = device("tablet/../x", "2.0");
    // A device with no record yet gets an empty line.
    EXPECT_EQ(LastSync::line(pixel, now), QString());

    SyncResult done;
    done.summary.sent = 12;
    done.summary.present = 40;
    LastSync::record(pixel, done, QDateTime(QDate(2026, 12, 13), QTime(10, 42)));
    SyncResult stopped;
    stopped.summary.sent = 1;
    stopped.error = SyncError{media::ErrorKind::Cancelled, QStringLiteral("cancelled")};
    LastSync::record(tablet, stopped, QDateTime(QDate(2026, 12, 12), QTime(9, 7)));

    EXPECT_EQ(LastSync::line(pixel, now),
              QStringLiteral("Last sync: today at 10:42 \u2014 12 tracks sent, 0 deleted from the "
                             "device, 40 already there, 0 skipped (unreadable), 0 declined by "
                             "the device."));
    // A cancelled sync shows as "stopped", with the singular "track" for a count of one.
    EXPECT_TRUE(LastSync::line(tablet, now).startsWith(
        QStringLiteral("Last sync: yesterday at 09:07 \u2014 stopped: 1 track sent,")));
    // Seen from the next year, the record is no longer today or yesterday, so the date is written
    // out.
    EXPECT_TRUE(LastSync::line(tablet, QDateTime(QDate(2027, 1, 2), QTime(8, 0)))
                    .startsWith(QStringLiteral("Last sync: 12 Dec 2026 at 09:07")));
    // Refused: the title in plain words comes with it.
    SyncResult refused;
    refused.error = SyncError{media::ErrorKind::Connect, QStringLiteral("Connection refused")};
    // This later record replaces pixel's earlier one. Its connect error is shown with the plain
    // title rather than the raw message alone.
    LastSync::record(pixel, refused, now);
    EXPECT_TRUE(LastSync::line(pixel, now).startsWith(
        QStringLiteral("Last sync: today at 18:05 \u2014 failed (Cannot reach the device): ")));
}

TEST(LastSyncTest, OldDeviceAppsAreKnownByTheirAddress) {
    EXPECT_EQ(LastSync::keyOf(device("pixel-1", "2.0")), QStringLiteral("pixel-1"));
    // Without an id every such app answers "unknown": two phones are told apart by address.
    EXPECT_EQ(LastSync::keyOf(device("", "")), QStringLiteral("unknown@192.168.1.5:5051"));
    // Two id-less apps on different hosts must not share a record.
    EXPECT_NE(LastSync::keyOf(device("", "", "192.168.1.6")),
              LastSync::keyOf(device("", "")));
}

}  // namespace
