#include "link/TlsClientSession.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "link/CSockException.h"

namespace mycsocks {

namespace {

// The device server's priorities, seen from the client: SRP (TLS 1.2 only) without
// certificates for pairing; TLS 1.3 with the pre-shared key and a fresh (EC)DH share after.
const char* const kPairingPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+SRP";
// AES-GCM first: GnuTLS put ChaCha20 first here although the processor has AES instructions,
// and ChaCha20 in software held the link to a fifth of its plain speed.
const char* const kPairedPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-KX-ALL:+ECDHE-PSK:+DHE-PSK:"
    "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305";
// Every pairing uses the same SRP user: the code alone is the secret.
const char* const kSrpUser = "quillory";

void check(int result, const char* what) {
    if (result < 0) throw CSockException(std::string(what) + ": " + gnutls_strerror(result));
}

int socketOf(gnutls_transport_ptr_t transport) {
    return static_cast<int>(reinterpret_cast<intptr_t>(transport));
}

ssize_t pull(gnutls_transport_ptr_t fd, void* into, size_t size) {
    return ::recv(socketOf(fd), into, size, 0);
}

// A device that went away must not end the program with SIGPIPE.
ssize_t push(gnutls_transport_ptr_t fd, const void* from, size_t size) {
    return ::send(socketOf(fd), from, size, MSG_NOSIGNAL);
}

// A time-out of the socket (SO_RCVTIMEO, SO_SNDTIMEO) shows as GNUTLS_E_AGAIN: say so, as the
// plain link does.
[[noreturn]] void fail(int result) {
    if (result == GNUTLS_E_AGAIN) {
        throw CSockException(std::generic_category().message(ETIMEDOUT));
    }
    if (result == GNUTLS_E_INTERRUPTED) {
        throw CSockException(std::generic_category().message(EINTR));
    }
    throw CSockException(gnutls_strerror(result));
}

}  // namespace

TlsClientSession::TlsClientSession(int fd, const char* priority) {
    check(gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL), "gnutls_init");
    gnutls_transport_set_ptr(session, reinterpret_cast<gnutls_transport_ptr_t>(intptr_t{fd}));
    gnutls_transport_set_pull_function(session, pull);
    gnutls_transport_set_push_function(session, push);
    gnutls_transport_set_errno_function(session, [](gnutls_transport_ptr_t) { return errno; });
    check(gnutls_priority_set_direct(session, priority, nullptr), "gnutls_priority_set_direct");
}

std::unique_ptr<TlsClientSession> TlsClientSession::forPairing(int fd, const std::string& code) {
    std::unique_ptr<TlsClientSession> made(new TlsClientSession(fd, kPairingPriority));
    check(gnutls_srp_allocate_client_credentials(&made->srp), "SRP credentials");
    check(gnutls_srp_set_client_credentials(made->srp, kSrpUser, code.c_str()), "SRP credentials");
    check(gnutls_credentials_set(made->session, GNUTLS_CRD_SRP, made->srp), "SRP credentials");
    return made;
}

std::unique_ptr<TlsClientSession> TlsClientSession::forPaired(int fd, const std::string& name,
                                                              const std::string& key) {
    std::unique_ptr<TlsClientSession> made(new TlsClientSession(fd, kPairedPriority));
    check(gnutls_psk_allocate_client_credentials(&made->psk), "PSK credentials");
    const gnutls_datum_t raw{reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())),
                             static_cast<unsigned int>(key.size())};
    check(gnutls_psk_set_client_credentials(made->psk, name.c_str(), &raw, GNUTLS_PSK_KEY_RAW),
          "PSK credentials");
    check(gnutls_credentials_set(made->session, GNUTLS_CRD_PSK, made->psk), "PSK credentials");
    return made;
}

TlsClientSession::~TlsClientSession() {
    gnutls_deinit(session);
    if (srp != nullptr) gnutls_srp_free_client_credentials(srp);
    if (psk != nullptr) gnutls_psk_free_client_credentials(psk);
}

void TlsClientSession::handshake(const std::function<bool()>& interrupted) {
    for (;;) {
        const int result = gnutls_handshake(session);
        if (result == 0) return;
        if (result == GNUTLS_E_INTERRUPTED && !interrupted()) continue;
        if (result != GNUTLS_E_AGAIN && result != GNUTLS_E_INTERRUPTED &&
            gnutls_error_is_fatal(result) == 0) {
            continue;  // a warning alert
        }
        fail(result);
    }
}

void TlsClientSession::send(const void* bytes, std::size_t length,
                            const std::function<bool()>& interrupted) {
    const char* from = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t sent = gnutls_record_send(session, from, length);
        if (sent == GNUTLS_E_INTERRUPTED && !interrupted()) continue;
        if (sent < 0) fail(static_cast<int>(sent));
        from += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

std::size_t TlsClientSession::receive(char* into, std::size_t size,
                                      const std::function<bool()>& interrupted) {
    for (;;) {
        const ssize_t got = gnutls_record_recv(session, into, size);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0 || got == GNUTLS_E_PREMATURE_TERMINATION) {
            throw CSockException(std::generic_category().message(ECONNRESET));
        }
        if (got == GNUTLS_E_INTERRUPTED && !interrupted()) continue;
        fail(static_cast<int>(got));
    }
}

std::size_t TlsClientSession::pending() const {
    return gnutls_record_check_pending(session);
}

void TlsClientSession::bye() {
    gnutls_bye(session, GNUTLS_SHUT_WR);
}

}  // namespace mycsocks
