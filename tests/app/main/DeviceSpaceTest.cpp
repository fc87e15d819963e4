// The device's storage as the window shows it, from the space its app reports.
#include "main/DeviceSpace.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Builds the reply a device app would send. A null argument leaves that key out, so a case can
// model an app that reports neither figure, only one, or both. The "deviceid" entry is always
// present.
ServerConnectInfo reporting(const char* free, const char* total) {
    std::map<std::string, std::string> reply{{"deviceid", "d"}};
    if (free != nullptr) reply["freebytes"] = free;
    if (total != nullptr) reply["totalbytes"] = total;
    return ServerConnectInfo(reply);
}

// now and after are per mille of total used, rounded down. For example, 48000000000 free of
// 64000000000 leaves 16 GB used, which is 250. Adding the 2 GB to send gives 18 GB, and 18/64 is
// 0.28125, which gives 281. The after value stops at 1000 even when the send overflows the device.
TEST(DeviceSpaceTest, UsedNowAndAfterTheNextSync) {
    const struct {
        const char* free;
        const char* total;
        qint64 toSend;
        bool known;
        bool fits;
        int now, after;
        const char* text;
    } cases[] = {
        // Device apps that do not report their space: no figure.
        {nullptr, nullptr, 10, false, true, 0, 0, ""},
        {"1000", nullptr, 10, false, true, 0, 0, ""},
        {"2000", "1000", 10, false, true, 0, 0, ""},  // more free than there is
        {"0", "0", 0, false, true, 0, 0, ""},
        {"48000000000", "64000000000", 2000000000, true, true, 250, 281,
         "16.0 GB of 64.0 GB used, 18.0 GB after the next sync"},
        {"1000", "64000000000", 1000, true, true, 999, 1000,
         "64.0 GB of 64.0 GB used, 64.0 GB after the next sync"},
        {"1000", "10000", 5000, true, false, 900, 1000,
         "9.0 kB of 10.0 kB used: the next sync sends 5.0 kB, but 1.0 kB is free"},
        {"0", "10000", 5000, true, false, 1000, 1000,
         "10.0 kB of 10.0 kB used: the device is full, and the next sync sends 5.0 kB"},
    };
    for (const auto& c : cases) {
        const std::optional<DeviceSpace> space =
            DeviceSpace::of(reporting(c.free, c.total), c.toSend);
        ASSERT_EQ(space.has_value(), c.known) << c.text;
        // An unknown space has nothing more to check, so the rest of the loop applies only to
        // known cases.
        if (!space) continue;
        EXPECT_EQ(space->fits(), c.fits) << c.text;
        EXPECT_EQ(space->nowPermille(), c.now) << c.text;
        EXPECT_EQ(space->afterPermille(), c.after) << c.text;
        EXPECT_EQ(space->text().toStdString(), c.text);
        // This holds even where the send does not fit. For example, 9000 used plus 5000 is 14000
        // of 10000, so usedAfter is not capped the way afterPermille is.
        EXPECT_EQ(space->usedAfter() - space->usedNow(), c.toSend);
    }
    // The table already showed this input is known, so full is used without a check. A send that
    // does not fit also gets a warning that starts with both sizes.
    const std::optional<DeviceSpace> full = DeviceSpace::of(reporting("1000", "10000"), 5000);
    EXPECT_TRUE(full->warning().startsWith(
        QStringLiteral("This sync sends 5.0 kB, but the device has 1.0 kB free.")));
}

}  // namespace
