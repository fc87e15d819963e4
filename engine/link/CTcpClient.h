// One blocking TCP connection to a device app: connect, send bytes and lines, read reply lines
// without ever consuming a byte past a line end (nothing is buffered between calls), so that a
// TLS handshake may follow a plain reply on the same socket. Once startTls succeeds, every byte
// either way goes through the TLS session, and decrypted bytes past a line end wait for the
// next read. Every failure is logged with the tag "CTCPClient" and raised as CSockException. One
// thread at a time.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

#include "link/LinkLimits.h"

namespace mycsocks {

class TlsClientSession;

class CTcpClient {
  public:
    CTcpClient();
    // Does not close the socket: the owner calls closeclient.
    virtual ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    // Time-outs for the next connectSock, in ms: connecting, then each send, and each reply
    // line as a whole (counted from the start of the line).
    void setTimeouts(int connectMs, int idleMs);
    // A flag (not owned; null for none) that, holding 1 or more when a signal interrupts a
    // blocked send or receive, makes it fail with "Interrupted system call" instead of resuming.
    void setCancelFlag(int* flag) { cancelFlag = flag; }

    // Resolves host and port (IPv4 or IPv6, numeric or names) and connects to the first address
    // that accepts. Ignores SIGPIPE for the process. Throws CSockException with the resolver's
    // or the system's text.
    void connectSock(const std::string& host, const std::string& port);
    // Sends every byte; throws CSockException on failure (a time-out reads "Connection timed out").
    void sendData(const void* bytes, unsigned int length);
    // Sends the line followed by LF.
    void sendStr(std::string line);
    // Reads up to and including the first LF or CR. Throws CSockException when the peer closes,
    // the read fails, or the whole line has not arrived within the idle time-out (a peer that
    // trickles bytes cannot hold it longer). A line of kMaxReplyLineBytes without an end is
    // returned as it is, without terminator; the caller treats it as malformed.
    std::string receiveLine();
    // Takes an already connected stream socket instead of connecting (tests and fuzzing feed
    // replies through a socket pair this way). The client then owns it.
    void adoptSocket(int connectedSocket);
    // While corked, small sends are gathered into full segments; uncorking pushes what is held.
    // Used around a file so that its chunks leave as full segments, not each waiting for an
    // acknowledgement.
    void setCork(bool on);
    // Closes the socket (and ends the TLS session) if one is held; safe to call again.
    void closeclient();
    // Runs the session's handshake over this connection and, when it completes, sends and
    // receives through it. Call right after the device's plain answer that lets TLS begin.
    // Throws CSockException when the handshake fails; the connection is then closed.
    void startTls(std::unique_ptr<TlsClientSession> session);
    bool secured() const { return tls != nullptr; }
    // The connected socket, -1 when none: for the TLS session made over it.
    int socket() const;

    void logMsg(const std::string& text, const std::string& detail);
    static void* get_in_addr(struct sockaddr* address);

  private:
    // Connects one resolved candidate within the connect time-out; errno tells why not.
    bool connectWithin(int socketFd, const struct sockaddr* address, socklen_t length);
    bool cancelled() const;
    std::string receiveTlsLine();
    // Logs and raises CSockException with the reason.
    [[noreturn]] void failWith(const std::string& what, const std::string& reason);

    int socketFd = -1;
    std::unique_ptr<TlsClientSession> tls;
    std::string decrypted;  // bytes of the TLS session past the last line read
    int connectTimeoutMs = kConnectTimeoutMs;
    int idleTimeoutMs = kIdleTimeoutMs;
    int* cancelFlag = nullptr;
};

}  // namespace mycsocks
