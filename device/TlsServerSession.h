// The server's side of one TLS session over a client's socket, in one of two kinds:
//  - pairing: TLS 1.2 with SRP (RFC 5054), the one-time code as the password. A recording of
//    the exchange lets nobody try codes offline; each guess costs a live attempt.
//  - paired: TLS 1.3 with the client's pre-shared key, (EC)DHE only, so that a key found later
//    does not open recorded sessions. The client names its pairing as the PSK identity.
// The socket is non-blocking from GnuTLS's view: a call that would wait says which way, and the
// caller polls (ClientConnection bounds every wait). Owns its credentials and session; the
// socket stays the caller's. One thread.
#pragma once

#include <gnutls/gnutls.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TlsServerSession {
  public:
    // The key of a pairing by its name, or nothing for a name the server does not know.
    using KeyLookup = std::function<std::optional<std::string>(const std::string& name)>;

    // What a call did: transferred bytes (Ok), or why it did not.
    enum class State { Ok, WantRead, WantWrite, Closed, Failed };
    struct Io {
        State state;
        std::size_t bytes = 0;
    };

    // Throw std::runtime_error when GnuTLS cannot set the session up.
    static std::unique_ptr<TlsServerSession> forPairing(int fd, const std::string& code);
    static std::unique_ptr<TlsServerSession> forPairedClient(int fd, KeyLookup keys);
    ~TlsServerSession();
    TlsServerSession(const TlsServerSession&) = delete;
    TlsServerSession& operator=(const TlsServerSession&) = delete;

    // One step of the handshake: Ok when it is complete, WantRead/WantWrite when the socket
    // must be ready first, Failed (see failure()) when it cannot complete.
    Io handshake();
    // Decrypted bytes into `into`; Closed when the client ended the session or the connection.
    Io receive(char* into, std::size_t size);
    // Sends from `from`; Ok with the bytes taken (a record at most).
    Io send(const char* from, std::size_t size);
    // Decrypted bytes GnuTLS holds that no read has taken yet.
    std::size_t pending() const;
    // Tells the client the session ends, without waiting for its answer.
    void bye();
    // The pairing the client connected with (paired sessions, after the handshake).
    std::string pairingName() const;
    // GnuTLS's words for the last failure.
    const std::string& failure() const { return lastFailure; }

  private:
    TlsServerSession(int fd, bool pairing);
    Io outcome(ssize_t result);
    static int srpCredentials(gnutls_session_t session, const char* username, gnutls_datum_t* salt,
                              gnutls_datum_t* verifier, gnutls_datum_t* generator,
                              gnutls_datum_t* prime);
    static int pskKey(gnutls_session_t session, const char* username, gnutls_datum_t* key);

    int fd;
    gnutls_session_t session = nullptr;
    gnutls_srp_server_credentials_t srp = nullptr;
    gnutls_psk_server_credentials_t psk = nullptr;
    std::string code;
    KeyLookup keys;
    std::string lastFailure;
};
