#include "TlsServerSession.h"

#include <gnutls/crypto.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// SRP exists only up to TLS 1.2; the suite without certificates, since the code is the only
// secret the two sides share.
const char* const kPairingPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+SRP";
// Key exchanges with the pre-shared key and a fresh (EC)DH share: plain PSK would let a key
// found later decrypt every recorded sync.
// AES-GCM first: GnuTLS put ChaCha20 first here although the processor has AES instructions,
// and ChaCha20 in software held the link to a fifth of its plain speed.
const char* const kPairedPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-KX-ALL:+ECDHE-PSK:+DHE-PSK:"
    "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305";

void check(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(result));
}

// The transport: the server's sockets never block and never raise SIGPIPE.
ssize_t pull(gnutls_transport_ptr_t fd, void* into, size_t size) {
    const ssize_t got =
        ::recv(static_cast<int>(reinterpret_cast<intptr_t>(fd)), into, size, MSG_DONTWAIT);
    return got;
}

ssize_t push(gnutls_transport_ptr_t fd, const void* from, size_t size) {
    return ::send(static_cast<int>(reinterpret_cast<intptr_t>(fd)), from, size,
                  MSG_DONTWAIT | MSG_NOSIGNAL);
}

// A copy GnuTLS may free.
bool copyDatum(const gnutls_datum_t& from, gnutls_datum_t* to) {
    to->data = static_cast<unsigned char*>(gnutls_malloc(from.size));
    if (to->data == nullptr) return false;
    std::memcpy(to->data, from.data, from.size);
    to->size = from.size;
    return true;
}

}  // namespace

TlsServerSession::TlsServerSession(int socket, bool pairing) : fd(socket) {
    check(gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL), "gnutls_init");
    gnutls_session_set_ptr(session, this);
    gnutls_transport_set_ptr(session, reinterpret_cast<gnutls_transport_ptr_t>(intptr_t{fd}));
    gnutls_transport_set_pull_function(session, pull);
    gnutls_transport_set_push_function(session, push);
    gnutls_transport_set_errno_function(session, [](gnutls_transport_ptr_t) { return errno; });
    check(
        gnutls_priority_set_direct(session, pairing ? kPairingPriority : kPairedPriority, nullptr),
        "gnutls_priority_set_direct");
}

std::unique_ptr<TlsServerSession> TlsServerSession::forPairing(int fd, const std::string& code) {
    std::unique_ptr<TlsServerSession> made(new TlsServerSession(fd, true));
    made->code = code;
    check(gnutls_srp_allocate_server_credentials(&made->srp), "SRP credentials");
    gnutls_srp_set_server_credentials_function(made->srp, srpCredentials);
    check(gnutls_credentials_set(made->session, GNUTLS_CRD_SRP, made->srp), "SRP credentials");
    return made;
}

std::unique_ptr<TlsServerSession> TlsServerSession::forPairedClient(int fd, KeyLookup keys) {
    std::unique_ptr<TlsServerSession> made(new TlsServerSession(fd, false));
    made->keys = std::move(keys);
    check(gnutls_psk_allocate_server_credentials(&made->psk), "PSK credentials");
    gnutls_psk_set_server_credentials_function(made->psk, pskKey);
    check(gnutls_credentials_set(made->session, GNUTLS_CRD_PSK, made->psk), "PSK credentials");
    return made;
}

TlsServerSession::~TlsServerSession() {
    gnutls_deinit(session);
    if (srp != nullptr) gnutls_srp_free_server_credentials(srp);
    if (psk != nullptr) gnutls_psk_free_server_credentials(psk);
}

int TlsServerSession::srpCredentials(gnutls_session_t session, const char* username,
                                     gnutls_datum_t* salt, gnutls_datum_t* verifier,
                                     gnutls_datum_t* generator, gnutls_datum_t* prime) {
    const auto* self = static_cast<const TlsServerSession*>(gnutls_session_get_ptr(session));
    // Every client name is the same user: the code alone proves the right to pair. The
    // verifier is made afresh, with a fresh salt, for each attempt.
    salt->size = 16;
    salt->data = static_cast<unsigned char*>(gnutls_malloc(salt->size));
    if (salt->data == nullptr || gnutls_rnd(GNUTLS_RND_NONCE, salt->data, salt->size) != 0 ||
        !copyDatum(gnutls_srp_3072_group_generator, generator) ||
        !copyDatum(gnutls_srp_3072_group_prime, prime)) {
        return -1;
    }
    return gnutls_srp_verifier(username, self->code.c_str(), salt, generator, prime, verifier) < 0
               ? -1
               : 0;
}

int TlsServerSession::pskKey(gnutls_session_t session, const char* username, gnutls_datum_t* key) {
    const auto* self = static_cast<const TlsServerSession*>(gnutls_session_get_ptr(session));
    const std::optional<std::string> found = self->keys(username != nullptr ? username : "");
    if (!found) return -1;
    const gnutls_datum_t raw{reinterpret_cast<unsigned char*>(const_cast<char*>(found->data())),
                             static_cast<unsigned int>(found->size())};
    return copyDatum(raw, key) ? 0 : -1;
}

TlsServerSession::Io TlsServerSession::outcome(ssize_t result) {
    if (result >= 0) return {State::Ok, static_cast<std::size_t>(result)};
    if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED) {
        return {gnutls_record_get_direction(session) == 1 ? State::WantWrite : State::WantRead};
    }
    lastFailure = gnutls_strerror(static_cast<int>(result));
    if (result == GNUTLS_E_PREMATURE_TERMINATION) return {State::Closed};
    return {State::Failed};
}

TlsServerSession::Io TlsServerSession::handshake() {
    int result;
    do {
        result = gnutls_handshake(session);
        // A warning alert (no renegotiation, say) does not end a handshake.
    } while (result < 0 && result != GNUTLS_E_AGAIN && gnutls_error_is_fatal(result) == 0);
    return outcome(result);
}

TlsServerSession::Io TlsServerSession::receive(char* into, std::size_t size) {
    const ssize_t got = gnutls_record_recv(session, into, size);
    if (got == 0) return {State::Closed};
    return outcome(got);
}

TlsServerSession::Io TlsServerSession::send(const char* from, std::size_t size) {
    return outcome(gnutls_record_send(session, from, size));
}

std::size_t TlsServerSession::pending() const {
    return gnutls_record_check_pending(session);
}

void TlsServerSession::bye() {
    gnutls_bye(session, GNUTLS_SHUT_WR);
}

std::string TlsServerSession::pairingName() const {
    const char* name = gnutls_psk_server_get_username(session);
    return name != nullptr ? name : "";
}
