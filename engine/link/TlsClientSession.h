// The client's side of one TLS session with a device over a connected, blocking socket:
// pairing (TLS 1.2 with SRP, the one-time code as the password) or a paired connection (TLS 1.3
// with the pairing's pre-shared key, (EC)DHE only, for forward secrecy). See the device
// server's TlsServerSession for the other side. Owns its credentials and session, not the
// socket. Failures raise mycsocks::CSockException. One thread.
#pragma once

#include <gnutls/gnutls.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace mycsocks {

class TlsClientSession {
  public:
    // Set up only: handshake() runs the exchange. Throw CSockException when GnuTLS cannot.
    static std::unique_ptr<TlsClientSession> forPairing(int fd, const std::string& code);
    // key: the 32 raw bytes of the pairing's key; name: its PSK identity.
    static std::unique_ptr<TlsClientSession> forPaired(int fd, const std::string& name,
                                                       const std::string& key);
    ~TlsClientSession();
    TlsClientSession(const TlsClientSession&) = delete;
    TlsClientSession& operator=(const TlsClientSession&) = delete;

    // Runs the handshake; each wait on the socket is bounded by its time-outs. Retries after a
    // signal unless interrupted() says to stop. Throws CSockException with GnuTLS's words.
    void handshake(const std::function<bool()>& interrupted);
    // Sends every byte. Throws CSockException.
    void send(const void* bytes, std::size_t length, const std::function<bool()>& interrupted);
    // Up to size decrypted bytes, at least one; waits for a record when none is held. Throws
    // CSockException when the device closes or the read fails or times out.
    std::size_t receive(char* into, std::size_t size, const std::function<bool()>& interrupted);
    // Decrypted bytes held that no receive has taken.
    std::size_t pending() const;
    // Tells the device the session ends; errors are of no interest by then.
    void bye();

  private:
    explicit TlsClientSession(int fd, const char* priority);

    gnutls_session_t session = nullptr;
    gnutls_srp_client_credentials_t srp = nullptr;
    gnutls_psk_client_credentials_t psk = nullptr;
};

}  // namespace mycsocks
