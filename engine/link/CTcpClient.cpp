/*
 * A TCP client that resolves a host and port, connects within a time limit, and exchanges lines
 * either in plain text or, after startTls, through a TlsClientSession. The members are shared in
 * this order: connectSock or adoptSocket sets socketFd, startTls adds the session, and sendStr,
 * sendData and receiveLine use whichever is present. closeclient undoes all of it. Every wait can
 * be ended by the int behind cancelFlag, which another thread may set. Failures are logged and
 * thrown as CSockException, with errno turned into a readable reason.
 */
#include "link/CTcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <system_error>

#include "link/CSockException.h"
#include "link/TlsClientSession.h"
#include "util/Logger.h"
#include "util/Utils.h"

namespace mycsocks {

namespace {

// Frees the getaddrinfo list when the owning unique_ptr goes out of scope, including when
// connectSock throws.
struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// A time-out from SO_RCVTIMEO or SO_SNDTIMEO shows as EAGAIN; say what it means.
void explainTimeout() {
    if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
}

}  // namespace

CTcpClient::CTcpClient() = default;
CTcpClient::~CTcpClient() = default;

// Call this before connectSock. connectMs bounds connectWithin; idleMs becomes the socket send and
// receive timeouts and the deadline for a whole line.
void CTcpClient::setTimeouts(int connectMs, int idleMs) {
    connectTimeoutMs = connectMs;
    idleTimeoutMs = idleMs;
}

void CTcpClient::logMsg(const std::string& text, const std::string& detail) {
    Logger::log("CTCPClient", text + " : " + detail, Logger::Level::Error);
}

// Any family other than AF_INET is treated as IPv6.
void* CTcpClient::get_in_addr(struct sockaddr* address) {
    if (address->sa_family == AF_INET) {
        return &reinterpret_cast<sockaddr_in*>(address)->sin_addr;
    }
    return &reinterpret_cast<sockaddr_in6*>(address)->sin6_addr;
}

// With O_NONBLOCK, connect returns EINPROGRESS at once, and poll waits for writability for up to
// connectTimeoutMs. Returns false with errno set. The original flags are restored only on success.
bool CTcpClient::connectWithin(int fd, const struct sockaddr* address, socklen_t length) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, address, length);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&waiting, 1, connectTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (ready < 0) return false;
        int error = 0;
        socklen_t size = sizeof error;
        // Writability alone does not mean the connection succeeded; SO_ERROR holds the result of
        // the asynchronous connect.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            errno = error;
            return false;
        }
        result = 0;
    }
    if (result != 0) return false;
    fcntl(fd, F_SETFL, flags);
    return true;
}

void CTcpClient::connectSock(const std::string& host, const std::string& port) {
    Logger::log("CTCPClient", "connectSock() host,port " + host + ":" + port);
    // Ignored for the whole process, so a send to a closed peer fails with EPIPE instead of
    // killing it.
    std::signal(SIGPIPE, SIG_IGN);

    // A port is 1 to 65535 written in digits: a service name ("http") or a larger number would
    // quietly reach another port.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    // "80" and "00080" pass, while "0", "65536" and "http" are rejected. The five-digit limit
    // keeps stoul far from overflow.
    if (!digits || std::stoul(port) < 1 || std::stoul(port) > 65535) {
        throw CSockException("not a port number (1 to 65535): " + port);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With AI_NUMERICSERV, getaddrinfo takes the port only as a number and never looks up a
    // service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        const std::string reason = gai_strerror(resolved);
        Logger::log("CTCPClient", "getaddrinfo failed with error:" + reason);
        throw CSockException(reason);
    }
    std::unique_ptr<addrinfo, AddrInfoDeleter> candidates(found);

    addrinfo* connected = nullptr;
    // Candidates are tried in the order getaddrinfo returns them, and the first that connects is
    // kept.
    for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) {
            logMsg("socket() failed with error:", std::generic_category().message(errno));
            continue;
        }
        if (connectWithin(fd, candidate->ai_addr, candidate->ai_addrlen)) {
            socketFd = fd;
            connected = candidate;
            break;
        }
        // Saved because the log call and close may change errno, and the last failure's reason
        // must reach the exception thrown below.
        const int error = errno;
        logMsg("connect() failed with error:", std::generic_category().message(error));
        ::close(fd);
        errno = error;
    }
    if (connected == nullptr) {
        const std::string reason = std::generic_category().message(errno);
        logMsg("failed to connect error", reason);
        throw CSockException(reason);
    }

    // Commands and replies are single short lines: send them at once instead of letting
    // Nagle's algorithm hold them for an acknowledgement.
    const int on = 1;
    setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // For example, 2500 ms becomes {2 s, 500000 µs}.
    timeval idle{idleTimeoutMs / 1000, suseconds_t{idleTimeoutMs % 1000} * 1000};
    setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    setsockopt(socketFd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);

    // 46 bytes is INET6_ADDRSTRLEN, enough for any IPv6 address in text form.
    char text[46] = {};
    inet_ntop(connected->ai_family, get_in_addr(connected->ai_addr), text, sizeof text);
    Logger::log("CTCPClient", std::string("Client connected to ") + text);
}

// The flag is a plain int, read through atomic_ref so that another thread can set it. Any value of
// 1 or more cancels; a null pointer never cancels.
bool CTcpClient::cancelled() const {
    return cancelFlag != nullptr &&
           std::atomic_ref<int>(*cancelFlag).load(std::memory_order_relaxed) >= 1;
}

void CTcpClient::sendData(const void* bytes, unsigned int length) {
    if (tls) {
        try {
            tls->send(bytes, length, [this] { return cancelled(); });
        } catch (const CSockException& error) {
            failWith("TLS send", error.what());
        }
        return;
    }
    // On the plain link, the socket's SO_SNDTIMEO ends a stalled send, which explainTimeout
    // reports as ETIMEDOUT.
    if (Utils::send_all(socketFd, bytes, length, 0, cancelFlag) == -1) {
        explainTimeout();
        const std::string reason = std::generic_category().message(errno);
        logMsg("send_all() -1", reason);
        throw CSockException(reason);
    }
}

// line is taken by value, so the newline is added to a copy.
void CTcpClient::sendStr(std::string line) {
    line += "\n";
    sendData(line.data(), static_cast<unsigned int>(line.size()));
}

// Always throws, after logging.
void CTcpClient::failWith(const std::string& what, const std::string& reason) {
    logMsg(what, reason);
    throw CSockException(reason);
}

// decrypted keeps the bytes left over from earlier records. For example, "OK\nNEXT" returns "OK\n"
// and keeps "NEXT". A line ends at the first '\n' or '\r', which is included. With no terminator
// within kMaxReplyLineBytes, that many bytes are returned as the line.
std::string CTcpClient::receiveTlsLine() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(idleTimeoutMs);
    std::size_t scanned = 0;
    for (;;) {
        const std::size_t end = decrypted.find_first_of("\n\r", scanned);
        if (end != std::string::npos || decrypted.size() >= kMaxReplyLineBytes) {
            const std::size_t take =
                end != std::string::npos && end < kMaxReplyLineBytes ? end + 1 : kMaxReplyLineBytes;
            std::string line = decrypted.substr(0, take);
            decrypted.erase(0, take);
            return line;
        }
        // The next search starts here, so bytes already found to hold no terminator are not
        // scanned again.
        scanned = decrypted.size();
        // A record GnuTLS holds already needs no wait; otherwise the whole line keeps one
        // deadline, as on the plain link.
        if (tls->pending() == 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd waiting{socketFd, POLLIN, 0};
            const int ready = left > 0 ? ::poll(&waiting, 1, static_cast<int>(left)) : 0;
            // An interrupted poll is retried unless cancelled. When cancelled, it falls through
            // and fails with EINTR's message.
            if (ready < 0 && errno == EINTR && !cancelled()) continue;
            if (ready <= 0) {
                if (ready == 0) errno = ETIMEDOUT;
                failWith("TLS receive", std::generic_category().message(errno));
            }
        }
        char chunk[16 * 1024];
        try {
            const std::size_t got =
                tls->receive(chunk, sizeof chunk, [this] { return cancelled(); });
            // The session returns decrypted bytes, which may include part of the next line; these
            // stay in decrypted for the next call.
            decrypted.append(chunk, got);
        } catch (const CSockException& error) {
            failWith("TLS receive", error.what());
        }
    }
}

// tls is set only after a successful handshake. A failed handshake closes the socket and throws,
// leaving no session behind.
void CTcpClient::startTls(std::unique_ptr<TlsClientSession> session) {
    try {
        session->handshake([this] { return cancelled(); });
    } catch (const CSockException& error) {
        closeclient();
        failWith("TLS handshake", error.what());
    }
    tls = std::move(session);
    // Cleared so that no plain-text leftovers are mixed into the decrypted stream.
    decrypted.clear();
}

std::string CTcpClient::receiveLine() {
    if (tls) return receiveTlsLine();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(idleTimeoutMs);
    std::string line;
    while (line.size() < kMaxReplyLineBytes) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{socketFd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&waiting, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR && !cancelled()) continue;
        if (ready <= 0) {
            if (ready == 0) errno = ETIMEDOUT;
            const std::string reason = std::generic_category().message(errno);
            logMsg("recv() returned -1", reason);
            throw CSockException(reason);
        }
        // Peek at what has arrived and take exactly up to the line end: as with one-byte
        // reads, nothing after the terminator is consumed, but a line costs two system calls.
        char peeked[512];
        // Limits each peek so that the line never grows past kMaxReplyLineBytes.
        const std::size_t room = std::min(sizeof peeked, kMaxReplyLineBytes - line.size());
        const ssize_t got = ::recv(socketFd, peeked, room, MSG_PEEK);
        if (got < 0) {
            if (errno == EINTR && !cancelled()) continue;
            explainTimeout();
            const std::string reason = std::generic_category().message(errno);
            logMsg("recv() returned -1", reason);
            throw CSockException(reason);
        }
        if (got == 0) {
            // The peer closed: errno holds no error of this call, so name what happened.
            errno = ECONNRESET;
            const std::string reason = std::generic_category().message(errno);
            logMsg("recv() returned 0", reason);
            throw CSockException(reason);
        }
        // A '\r' before the '\n' ends the line. For example, "OK\r\nX" takes 3 bytes ("OK\r"), and
        // the next call returns "\n" as its own line.
        const char* end = static_cast<const char*>(std::memchr(peeked, '\n', got));
        const char* cr = static_cast<const char*>(std::memchr(peeked, '\r', got));
        if (cr != nullptr && (end == nullptr || cr < end)) end = cr;
        const std::size_t take = end != nullptr ? static_cast<std::size_t>(end - peeked) + 1
                                                : static_cast<std::size_t>(got);
        // The peeked bytes are already here, so this read returns them at once.
        if (::recv(socketFd, peeked, take, 0) != static_cast<ssize_t>(take)) {
            explainTimeout();
            const std::string reason = std::generic_category().message(errno);
            logMsg("recv() returned -1", reason);
            throw CSockException(reason);
        }
        line.append(peeked, take);
        if (end != nullptr) break;
    }
    return line;
}

// Any current socket and session are closed first. The adopted socket is owned from then on and
// closed by closeclient.
void CTcpClient::adoptSocket(int connectedSocket) {
    closeclient();
    socketFd = connectedSocket;
}

int CTcpClient::socket() const {
    return socketFd;
}

void CTcpClient::setCork(bool on) {
    const int value = on ? 1 : 0;
    // While the cork is on, TCP holds partial segments until it is taken off. The result of
    // setsockopt is not checked.
    setsockopt(socketFd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void CTcpClient::closeclient() {
    // The session goes before the socket it runs over.
    tls.reset();
    decrypted.clear();
    // Setting socketFd to -1 makes a second call a no-op.
    if (socketFd >= 0) {
        ::close(socketFd);
        socketFd = -1;
    }
}

}  // namespace mycsocks
