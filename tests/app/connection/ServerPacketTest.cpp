/*
 * Parses announcement datagrams with ServerPacket::fromDatagram and checks the result. Each parse
 * is turned into one line of text through shown() and compared whole against the expected text in
 * the shared AnnouncementDatagram table. A second test checks that isEqual matches on host and
 * port alone, in both directions, and that description() gives the product or an empty string.
 */
#include "connection/ServerPacket.h"

#include <gtest/gtest.h>

#include <string>

#include "support/AnnouncementDatagram.h"

namespace {

// A packet as one text ("-" for an absent field), so that a case compares all of it.
std::string shown(const std::optional<ServerPacket>& packet) {
    // A datagram that fromDatagram refuses is shown as "dropped", unlike a packet whose fields are
    // all absent.
    if (!packet) return "dropped";
    const auto field = [](const std::optional<QString>& value) {
        return value ? value->toStdString() : std::string("-");
    };
    return field(packet->host) + " " + field(packet->port) + " " + field(packet->product);
}

TEST(ServerPacketTest, ReadsAnnouncementsAndDropsTheRest) {
    for (const auto& c : testsupport::AnnouncementDatagram::all()) {
        std::optional<ServerPacket> packet;
        // Parsing must not throw for any datagram. Only its first 40 characters label a failure,
        // which keeps long or binary cases readable.
        ASSERT_NO_THROW(packet = ServerPacket::fromDatagram(c.datagram.data(), c.datagram.size()))
            << c.datagram.substr(0, 40);
        EXPECT_EQ(shown(packet), c.shown) << c.datagram.substr(0, 40);
    }
}

TEST(ServerPacketTest, TheSameDeviceIsTheSameHostAndPort) {
    // The datagram is dereferenced without a check, so every datagram in this test must parse.
    const auto packet = [](const char* datagram) {
        return *ServerPacket::fromDatagram(datagram, std::char_traits<char>::length(datagram));
    };
    const ServerPacket phone = packet(R"({"ip":"10.0.0.2","port":5000,"product":"Phone"})");
    const struct {
        const char* datagram;
        bool same;
    } cases[] = {
        {R"({"ip":"10.0.0.2","port":5000,"product":"Phone"})", true},
        {R"({"ip":"10.0.0.2","port":5000,"product":"Renamed"})", true},
        {R"({"ip":"10.0.0.2","port":5000})", true},
        {R"({"ip":"10.0.0.2","port":5001,"product":"Phone"})", false},
        {R"({"ip":"10.0.0.3","port":5000,"product":"Phone"})", false},
        {R"({"ip":"10.0.0.2","product":"Phone"})", false},
        {R"({"port":5000,"product":"Phone"})", false},
    };
    for (const auto& c : cases) {
        // The product may differ or be missing and the packets still match. A different port, or a
        // missing ip or port, makes them differ.
        EXPECT_EQ(phone.isEqual(packet(c.datagram)), c.same) << c.datagram;
        // Compared the other way round as well, so that isEqual is symmetric.
        EXPECT_EQ(packet(c.datagram).isEqual(phone), c.same) << c.datagram;
    }
    EXPECT_EQ(phone.description(), QStringLiteral("Phone"));
    // Without a product the description is an empty QString.
    EXPECT_EQ(packet(R"({"ip":"10.0.0.2"})").description(), QString());
}

}  // namespace
