// The detected-devices list: one entry per host and port, forgotten once its announcements stop.
#include "connection/DetectedDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

ServerPacket packet(const char* host, const char* port, const char* product) {
    ServerPacket p;
    p.host = QString::fromLatin1(host);
    p.port = QString::fromLatin1(port);
    p.product = QString::fromLatin1(product);
    return p;
}

std::vector<std::string> listed(const DetectedDevices& devices) {
    std::vector<std::string> rows;
    for (const ServerPacket& p : devices.list()) {
        rows.push_back((p.description() + QLatin1Char(' ') + p.host.value_or(QString()) +
                        QLatin1Char(':') + p.port.value_or(QString()))
                           .toStdString());
    }
    return rows;
}

TEST(DetectedDevicesTest, ListsEachDeviceOnceAndForgetsTheSilentOnes) {
    const DetectedDevices::Clock::time_point t0{};
    // Each step: at a time (ms), either an announcement or an expiry check, what it returns and
    // the list after it.
    const struct {
        int at;
        const char* host;  // null: an expiry check
        const char* port;
        const char* product;
        bool changed;
        std::vector<std::string> after;
    } steps[] = {
        {0, "10.0.0.2", "5000", "Kitchen", true, {"Kitchen 10.0.0.2:5000"}},
        {100,
         "10.0.0.3",
         "5000",
         "Tablet",
         true,
         {"Kitchen 10.0.0.2:5000", "Tablet 10.0.0.3:5000"}},
        // Same host and port: the same device, first name kept.
        {1000,
         "10.0.0.2",
         "5000",
         "Renamed",
         false,
         {"Kitchen 10.0.0.2:5000", "Tablet 10.0.0.3:5000"}},
        // Another port of the same host is another device.
        {1100,
         "10.0.0.2",
         "5001",
         "Second",
         true,
         {"Kitchen 10.0.0.2:5000", "Tablet 10.0.0.3:5000", "Second 10.0.0.2:5001"}},
        // Silent for exactly the expiry: still listed.
        {5100,
         nullptr,
         nullptr,
         nullptr,
         false,
         {"Kitchen 10.0.0.2:5000", "Tablet 10.0.0.3:5000", "Second 10.0.0.2:5001"}},
        // The tablet, silent for longer, goes; the others were heard later.
        {5101, nullptr, nullptr, nullptr, true, {"Kitchen 10.0.0.2:5000", "Second 10.0.0.2:5001"}},
        {6001, nullptr, nullptr, nullptr, true, {"Second 10.0.0.2:5001"}},
        // A device that comes back is listed again, at the end.
        {6500,
         "10.0.0.3",
         "5000",
         "Tablet",
         true,
         {"Second 10.0.0.2:5001", "Tablet 10.0.0.3:5000"}},
        {20000, nullptr, nullptr, nullptr, true, {}},
        {20001, nullptr, nullptr, nullptr, false, {}},
    };
    DetectedDevices devices;
    for (const auto& step : steps) {
        const auto now = t0 + std::chrono::milliseconds(step.at);
        const bool changed = step.host != nullptr
                                 ? devices.heard(packet(step.host, step.port, step.product), now)
                                 : devices.expire(now);
        EXPECT_EQ(changed, step.changed) << step.at;
        EXPECT_EQ(listed(devices), step.after) << step.at;
    }
    EXPECT_EQ(DetectedDevices::kExpiry, 5000ms);

    // A shorter expiry, as a test of the dialog may set.
    DetectedDevices quick(200ms);
    quick.heard(packet("10.0.0.2", "5000", "Kitchen"), t0);
    EXPECT_FALSE(quick.expire(t0 + 200ms));
    EXPECT_TRUE(quick.expire(t0 + 201ms));
    quick.heard(packet("10.0.0.2", "5000", "Kitchen"), t0);
    quick.clear();
    EXPECT_TRUE(quick.list().isEmpty());
}

}  // namespace
