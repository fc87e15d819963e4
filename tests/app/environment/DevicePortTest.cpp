// Which texts name a port of a device app.
#include "environment/DevicePort.h"

#include <gtest/gtest.h>

namespace {

// Only plain ASCII digits parse, and leading zeros are allowed ("00080" is 80). Signs, spaces,
// other scripts' digits and anything outside 1..65535, even past 32 bits, give no port.
TEST(DevicePortTest, DigitsFromOneTo65535Only) {
    const struct {
        const char* text;
        int port;  // 0: refused
    } cases[] = {
        {"1", 1},
        {"5051", 5051},
        {"65535", 65535},
        {"00080", 80},
        {"0", 0},
        {"65536", 0},
        {"99999", 0},
        {"4294967297", 0},
        {"", 0},
        {"http", 0},
        {"abc", 0},
        {"+80", 0},
        {"-1", 0},
        {" 80", 0},
        {"80 ", 0},
        {"80a", 0},
        {"\uff18\uff10", 0},
        {"\u0668\u0660", 0},
    };
    for (const auto& c : cases) {
        const std::optional<quint16> port = DevicePort::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(port.value_or(0), c.port) << c.text;
        // A refused text must be an empty optional, not a port of 0.
        EXPECT_EQ(port.has_value(), c.port != 0) << c.text;
    }
}

}  // namespace
