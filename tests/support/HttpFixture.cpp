/*
 * A scripted HTTP/1.0 server on a loopback port the kernel picks. One background thread accepts
 * connections and serves them one at a time through serve(), which records each request and looks
 * up the Answer stored for its path. answer(), requests() and rawRequests() share the answers,
 * seen and raw members with that thread under the mutex. stopping is checked both between accepts
 * and during delays and streaming, so the destructor can join promptly.
 */
#include "support/HttpFixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {

HttpFixture::HttpFixture() {
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 8) != 0) {
        throw std::runtime_error("cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    // Reads back the port the kernel assigned to the bind with port 0.
    port = ntohs(address.sin_port);
    thread = std::thread([this] {
        while (!stopping) {
            pollfd waiting{listenFd, POLLIN, 0};
            // The 50 ms poll timeout lets the loop re-check stopping even when no client connects.
            if (poll(&waiting, 1, 50) <= 0) continue;
            const int fd = ::accept(listenFd, nullptr, nullptr);
            // Serving is serial, so a delayed or endless answer holds back every later connection.
            if (fd >= 0) serve(fd);
        }
    });
}

HttpFixture::~HttpFixture() {
    stopping = true;
    thread.join();
    ::close(listenFd);
}

void HttpFixture::answer(const std::string& path, Answer response) {
    const std::lock_guard<std::mutex> lock(mutex);
    answers[path] = std::move(response);
}

std::vector<std::string> HttpFixture::requests() {
    const std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

std::vector<std::string> HttpFixture::rawRequests() {
    const std::lock_guard<std::mutex> lock(mutex);
    return raw;
}

void HttpFixture::serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reads only up to the blank line that ends the header, or until the peer closes; any body is
    // never read.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string::size_type space = request.find(' ');
    // The target is the text between the first two spaces: "GET /u?x=1 HTTP/1.0" gives "/u?x=1".
    const std::string target =
        space == std::string::npos ? "" : request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    Answer response{404, "not found", 0, false};
    {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(target);
        raw.push_back(request.substr(0, request.find("\r\n\r\n") + 4));
        // The query is ignored for lookup, so "/u?x=1" is answered as "/u".
        const auto found = answers.find(target.substr(0, target.find('?')));
        if (found != answers.end()) response = found->second;
    }
    // The delay is slept in 10 ms steps so that stopping cuts it short.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(response.delayMs);
    while (!stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // No Content-Length is sent, so the client can only detect the end when the connection closes.
    if (response.endless && !stopping) {
        const std::string head = "HTTP/1.0 " + std::to_string(response.status) + " X\r\n" +
                                 response.headers + "Connection: close\r\n\r\n";
        // A client that stops reading without leaving must not hold the server forever.
        const timeval patience{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk = response.body.empty() ? std::string(65536, 'x') : response.body;
        // The stream stops after 64 << 20 bytes (64 MiB), once stopping is set, or when a send
        // fails, for example after the 5 s send timeout.
        for (std::size_t sent = 0; !stopping && sent < (std::size_t{64} << 20);
             sent += chunk.size()) {
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        }
    } else if (!response.close && !stopping) {
        // For close answers neither branch sends anything, so the connection simply closes with no
        // bytes.
        const std::string reply = "HTTP/1.0 " + std::to_string(response.status) +
                                  " X\r\nContent-Length: " + std::to_string(response.body.size()) +
                                  "\r\n" + response.headers + "Connection: close\r\n\r\n" +
                                  response.body;
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
}

}  // namespace testsupport
