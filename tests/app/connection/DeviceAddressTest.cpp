#include "connection/DeviceAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceAddressTest, NumericAddressesOnly) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {{"192.168.1.20", true}, {"::1", true}, {"fe80::1", true},    {"10.0.0", false},
                 {"phone.local", false}, {"", false},   {"256.1.1.1", false}, {" 10.0.0.1", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceAddress::isValid(QString::fromUtf8(c.address)), c.valid) << c.address;
    }
    EXPECT_FALSE(DeviceAddress::isValid(QString()));
}

}  // namespace
