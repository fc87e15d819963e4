#include "connection/DiscoveryReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QList>
#include <mutex>

#include "support/DatagramSender.h"
#include "support/PrivateNetwork.h"
#include "support/WaitFor.h"

namespace {

using testsupport::DatagramSender;

// Anyone on the network may send anything to the discovery port: a device is listed only from
// a datagram sent to the group, at the address it came from, whatever address it announces.
TEST(DiscoveryReceiverTest, TakesOnlyTheGroupsDatagramsAtTheirSendersAddress) {
    if (!testsupport::inPrivateNetwork()) {
        GTEST_SKIP()
            << "joins a multicast group: run in a private network namespace (scripts/test)";
    }
    // Another program of this host listening to another group on the same port.
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(4446);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&port), sizeof port), 0);
    ip_mreq otherGroup{};
    otherGroup.imr_multiaddr.s_addr = inet_addr("230.0.0.2");
    ASSERT_EQ(::setsockopt(other, IPPROTO_IP, IP_ADD_MEMBERSHIP, &otherGroup, sizeof otherGroup),
              0);

    std::mutex mutex;
    QList<ServerPacket> heard;
    DiscoveryReceiver receiver([&](const ServerPacket& packet) {
        const std::lock_guard<std::mutex> lock(mutex);
        heard.append(packet);
    });
    const auto count = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return heard.size();
    };
    // Sent before the announcement in every round, so that each would be heard first.
    const DatagramSender unicast(
        "127.0.0.7", {{"127.0.0.1", 4446, R"({"ip":"127.0.0.7","port":1,"product":"U"})"}});
    const DatagramSender elsewhere(
        "127.0.0.8", {{"230.0.0.2", 4446, R"({"ip":"127.0.0.8","port":2,"product":"G"})"}});
    const DatagramSender forged(
        "127.0.0.5",
        {{"230.0.0.1", 4446, R"({"ip":"10.9.9.9","port":22,"product":"Alice's Pixel"})"}});
    ASSERT_TRUE(testsupport::waitFor([&] { return count() >= 5; }));
    ::close(other);

    const std::lock_guard<std::mutex> lock(mutex);
    for (const ServerPacket& packet : heard) {
        EXPECT_EQ(packet.host, QStringLiteral("127.0.0.5"));
        EXPECT_EQ(packet.port, QStringLiteral("22"));
        EXPECT_EQ(packet.product, QStringLiteral("Alice's Pixel"));
    }
}

}  // namespace
