/*
 * Relays a single TCP connection on loopback and records everything the client sent. The
 * constructor listens on a port the kernel picks and starts relay() on its own thread. relay()
 * accepts one client, connects it to the target port and copies bytes both ways, then sets
 * stopping. clientBytes() waits on that flag before reading the recording under the mutex.
 * replay() is static and independent of any instance: it resends recorded bytes as a fresh client,
 * holding back everything after the first plainLines lines until the server has answered them.
 */
#include "support/RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Returns -1 rather than throwing when the connection fails; std::stoi throws if port is not a
// number.
int connectTo(const std::string& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

RecordingProxy::RecordingProxy(const std::string& serverPort) : target(serverPort) {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd < 0 ||
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 1) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenFd >= 0) ::close(listenFd);
        throw std::runtime_error("the recording proxy cannot listen");
    }
    portNumber = ntohs(address.sin_port);
    thread = std::thread([this] { relay(); });
}

RecordingProxy::~RecordingProxy() {
    stopping = true;
    thread.join();
    ::close(listenFd);
}

void RecordingProxy::relay() {
    // A single deadline bounds both the wait for a client and the relay itself, 60 s after the
    // thread starts.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    pollfd waiting{listenFd, POLLIN, 0};
    // The loop body is empty: it repeats while poll times out, and stops on stopping, the
    // deadline, a readable socket or a poll error.
    while (!stopping && Clock::now() < end && ::poll(&waiting, 1, 50) == 0) {
    }
    if (stopping || (waiting.revents & POLLIN) == 0) return;
    const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // If the server cannot be reached, the relay loop never runs and the client is closed at once.
    const int server = connectTo(target);
    char buffer[64 * 1024];
    while (client >= 0 && server >= 0 && !stopping && Clock::now() < end) {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(both, 2, 50) <= 0) continue;
        bool open = true;
        // Any read of zero bytes or less, or any failed send, on either side ends the relay for
        // both sides.
        for (int side = 0; side < 2 && open; ++side) {
            if (both[side].revents == 0) continue;
            const ssize_t got = ::recv(both[side].fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                open = false;
                break;
            }
            // The client's bytes are recorded before they are forwarded, so they are kept even if
            // forwarding fails.
            if (side == 0) {
                const std::lock_guard<std::mutex> lock(mutex);
                recorded.append(buffer, static_cast<std::size_t>(got));
            }
            const int to = side == 0 ? server : client;
            // Loops because send may accept only part of the buffer.
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t now =
                    ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (now <= 0) {
                    open = false;
                    break;
                }
                sent += now;
            }
        }
        if (!open) break;
    }
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
    // Setting stopping after both sockets are closed is what releases a waiting clientBytes().
    stopping = true;
}

std::string RecordingProxy::clientBytes() {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    // Polls every 5 ms; after 20 s it returns whatever has been recorded, even if the relay is
    // still running.
    while (!stopping && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

std::string RecordingProxy::replay(const std::string& port, const std::string& bytes,
                                   std::size_t plainLines, int seconds) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    std::size_t plain = 0;
    // With bytes "A\nB\nrest" and plainLines 2, plain ends at 4, so "A\nB\n" is sent first and
    // "rest" follows later.
    for (std::size_t line = 0; line < plainLines && plain != std::string::npos; ++line) {
        plain = bytes.find('\n', plain);
        if (plain != std::string::npos) ++plain;
    }
    // With fewer than plainLines newlines, everything is sent at once and rest starts out true.
    if (plain == std::string::npos) plain = bytes.size();
    ::send(fd, bytes.data(), plain, MSG_NOSIGNAL);
    std::string answer;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    bool rest = plain == bytes.size();
    while (Clock::now() < end) {
        // Counts the newlines in the whole answer so far; once there are plainLines of them, the
        // remainder is sent exactly once.
        if (!rest && static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '\n')) >=
                         plainLines) {
            ::send(fd, bytes.data() + plain, bytes.size() - plain, MSG_NOSIGNAL);
            rest = true;
        }
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // The server closing the connection, or a receive error, ends the read before the
        // deadline.
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

}  // namespace testsupport
