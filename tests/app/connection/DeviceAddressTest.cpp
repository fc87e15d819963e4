/*
 * Checks DeviceAddress::isValid against a table of IPv4 and IPv6 addresses, host names and
 * malformed input, each paired with the answer it must give. Every case runs through the same
 * loop, and a null QString is checked after it.
 */
#include "connection/DeviceAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceAddressTest, HostNamesAndIpAddresses) {
    // Four labels of 63, 63, 63 and 61 characters joined by three dots make 253 characters, the
    // longest name accepted. One more "d" makes 254 characters and is rejected even though its
    // last label, at 62, is still short enough.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    // Each row holds an address and whether it must be accepted, so one loop covers every case.
    const struct {
        std::string address;
        bool valid;
    } cases[] = {
        // IPv4.
        {"192.168.1.20", true},
        {"127.0.0.1", true},
        {"10.0.0", false},
        {"256.1.1.1", false},
        {"1.2.3.4.5", false},
        {" 10.0.0.1", false},
        {"10.0.0.1 ", false},
        // IPv6, with a zone for link-local addresses.
        {"::1", true},
        {"fe80::1", true},
        {"2001:db8::8a2e:370:7334", true},
        {"::ffff:192.168.1.20", true},
        {"fe80::1%wlan0", true},
        {"fe80::1%", false},
        {"fe80::1%wlan 0", false},
        {"fe80::1%averyveryverylongname", false},
        {"[fe80::1]", false},
        {"fe80:::1", false},
        {"1:2:3:4:5:6:7:8:9", false},
        // Host names.
        {"pixel.local", true},
        {"phone.local", true},
        {"pixel", true},
        {"Pixel-7.home.arpa", true},
        {"3com.example", true},
        {"pixel.local.", true},
        {"a", true},
        {longest, true},
        {longest + "d", false},
        {std::string(64, 'a') + ".local", false},
        {"-pixel.local", false},
        {"pixel-.local", false},
        {"pixel..local", false},
        {".pixel", false},
        {"pixel.local..", false},
        {"my_phone.local", false},
        {"my phone", false},
        {"pixel.local:5051", false},
        {"http://pixel.local", false},
        {"pixél.local", false},
        {"1234", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The address is streamed into the failure message so that the failing row is named.
        EXPECT_EQ(DeviceAddress::isValid(QString::fromStdString(c.address)), c.valid) << c.address;
    }
    // A null QString is checked apart from the empty string in the table.
    EXPECT_FALSE(DeviceAddress::isValid(QString()));
}

}  // namespace
