#include "connection/DiscoveryReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr int kPort = 4446;
constexpr const char* kGroup = "230.0.0.1";

ip_mreq membership() {
    ip_mreq group{};
    group.imr_multiaddr.s_addr = inet_addr(kGroup);
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    return group;
}

// Whether a datagram read with IP_PKTINFO was sent to the announcements' group.
bool toGroup(msghdr& message) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        return info.ipi_addr.s_addr == inet_addr(kGroup);
    }
    return false;
}
}  // namespace

DiscoveryReceiver::DiscoveryReceiver(Handler handler) : handler(std::move(handler)) {
    // The socket is made here, on the caller's thread, so that the destructor always sees it.
    sd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    thread = std::thread([this] { loop(); });
}

DiscoveryReceiver::~DiscoveryReceiver() {
    stopping = true;
    if (sd >= 0) {
        const ip_mreq group = membership();
        setsockopt(sd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &group, sizeof group);
        // Closing alone does not wake a read blocked in another thread; shutting down does.
        ::shutdown(sd, SHUT_RDWR);
    }
    thread.join();
    if (sd >= 0) ::close(sd);
}

void DiscoveryReceiver::loop() {
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running = false; }
    } done{running};
    if (sd < 0) {
        std::perror("opening datagram socket");
        return;
    }
    const int on = 1;
    if (setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
        std::perror("setting SO_REUSEADDR");
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(sd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        std::perror("binding datagram socket");
        return;
    }
    const ip_mreq group = membership();
    if (setsockopt(sd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) < 0) {
        std::perror("adding multicast group");
        return;
    }
    // Linux hands a socket bound to the port the datagrams of every group any socket of this
    // host joined; only the announcements' group counts. Each datagram's destination is checked
    // too, since a unicast datagram to the port is no announcement.
    const int off = 0;
    if (setsockopt(sd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) < 0 ||
        setsockopt(sd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) < 0) {
        std::perror("setting the datagram socket's options");
        return;
    }
    char buffer[1024];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    for (;;) {
        sockaddr_in sender{};
        iovec part{buffer, sizeof buffer - 1};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(sd, &message, 0);
        if (got <= 0 || stopping) break;
        if (!toGroup(message) || message.msg_namelen != sizeof sender) continue;
        buffer[got] = '\0';
        std::optional<ServerPacket> packet =
            ServerPacket::fromDatagram(buffer, static_cast<std::size_t>(got));
        if (!packet) continue;
        // Anyone may announce any address: the device is listed where its datagram came from.
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        packet->host = QString::fromLatin1(address);
        handler(*packet);
    }
    if (!stopping) std::perror("reading datagram message");
}
