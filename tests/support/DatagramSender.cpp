/*
 * Opens a UDP socket bound to a chosen IPv4 address, then resends a fixed list of datagrams from a
 * background thread until the object is destroyed. The thread and the destructor share the
 * stopping flag, which is guarded by the mutex and signalled through wake.
 */
#include "support/DatagramSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace testsupport {

namespace {

sockaddr_in addressOf(const std::string& text, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + text);
    }
    return address;
}

}  // namespace

DatagramSender::DatagramSender(const std::string& from, std::vector<Datagram> sent)
    : datagrams(std::move(sent)) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick the source port; only the address is chosen.
    const sockaddr_in source = addressOf(from, 0);
    const unsigned char hops = 0;
    // IP_MULTICAST_IF sends group datagrams out through the bound address, so receivers see it as
    // the sender.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &source.sin_addr, sizeof source.sin_addr) !=
            0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot send datagrams from " + from);
    }
    thread = std::thread([this] {
        // The lock is held while sending and released only inside wait_for.
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            for (const Datagram& datagram : datagrams) {
                const sockaddr_in to = addressOf(datagram.to, datagram.port);
                ::sendto(fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            // Returns early once stopping is set; the predicate keeps a spurious wake from ending
            // the wait early.
            wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; });
        }
    });
}

DatagramSender::~DatagramSender() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so the thread sees it at its next wait and cannot miss the notify.
        stopping = true;
    }
    wake.notify_all();
    thread.join();
    ::close(fd);
}

}  // namespace testsupport
