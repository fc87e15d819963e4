// The server's side of one client connection: buffered reads of command lines and raw file
// bytes, and reply lines, every wait bounded in time so that no client can hold the server.
// Plain at first; once startTls succeeds, every byte either way goes through the TLS session.
// Owns the socket and the session. Used by one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TlsServerSession.h"
#include "UniqueFd.h"

class ClientConnection {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Read {
        Ok,
        Closed,      // the client closed its end
        TooLong,     // no line end within the byte limit
        Failed,      // a socket error
        TimedOut,    // a time limit passed (see Limits)
        Stopped,     // the server is stopping
        Superseded,  // another client takes the slot from this silent one
    };

    struct Limits {
        // No byte either way for this long ends the client.
        Clock::duration idle = std::chrono::seconds(120);
        // A command line must be complete this long after its first byte. Also the grace
        // before minFileRate applies.
        Clock::duration line = std::chrono::seconds(10);
        // A client that has been silent (no byte either way) this long gives way to a new one.
        Clock::duration takeover = std::chrono::seconds(5);
        // A file's bytes must arrive at least this fast on average (bytes per second), counting
        // only the time spent waiting for them; 0 for no minimum.
        uint64_t minFileRate = 1024;
    };

    // Takes ownership of fd. A readable stopFd ends every wait (Stopped). A readable rivalFd
    // (the listening socket; -1 for none) ends a wait once this client has been silent for
    // limits.takeover (Superseded). Neither fd is owned.
    ClientConnection(int fd, Limits limits, int stopFd, int rivalFd = -1);
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Reads one line, LF included, of at most maxBytes.
    Read readLine(std::string& line, std::size_t maxBytes);
    // Reads exactly count bytes, handing them to sink in pieces; stops early when the client
    // goes, falls below the minimum rate or is stopped or superseded.
    Read readBytes(uint64_t count, const std::function<void(const char*, std::size_t)>& sink);
    // Sends the line followed by LF; false when the client is gone or does not take it in time.
    bool sendLine(const std::string& line);
    // Waits until the time given or until the server stops; false when it stops.
    bool pauseUntil(Clock::time_point until) const;

    // The socket, for a TLS session made over it.
    int socket() const { return fd.get(); }
    // Runs the session's handshake within the line limit and, when it completes, reads and
    // writes through it from then on. Ok when it did; Failed (failure() says why) when the
    // handshake failed, or when the client sent bytes after its last command line before the
    // server's answer: those would be plain bytes taken for protected ones.
    Read startTls(std::unique_ptr<TlsServerSession> session);
    // The TLS session once startTls succeeded; null before.
    TlsServerSession* tls() const { return secure.get(); }
    // Why the last startTls failed.
    const std::string& failure() const { return tlsFailure; }

  private:
    // Waits until the socket is ready for events; Ok when it is.
    Read wait(short events, Clock::time_point deadline);
    // Refills the buffer; Ok when at least one byte arrived.
    Read fill(Clock::time_point deadline);
    // Asks the kernel to wake the server only once this many bytes are waiting (at least 1).
    void wakeAfter(std::size_t bytes);

    // Reads what the TLS session has for us into chunk: Ok with got set, or why not.
    Read receiveTls(char* chunk, std::size_t size, Clock::time_point deadline, std::size_t& got);
    bool sendTls(const std::string& bytes);

    UniqueFd fd;
    std::unique_ptr<TlsServerSession> secure;  // destroyed before the socket it runs over
    std::string tlsFailure;
    Limits limits;
    int stopFd;
    int rivalFd;
    std::string buffer;
    std::size_t start = 0;
    std::size_t wakeBytes = 1;  // the socket's receive low-water mark
    Clock::time_point lastActivity;  // the last byte received or sent
    Clock::time_point unreadSince;   // when the oldest unread byte in buffer arrived
};
