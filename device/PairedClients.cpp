/*
 * Creates and looks up client pairings kept as "client-NAME" files in the state folder. add draws
 * a random name and key and writes the key before returning the pairing; keyOf reads a key back
 * only for names of the strict form isName accepts.
 */
#include "PairedClients.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <stdexcept>

namespace {

const char* const kPrefix = "client-";

// Exactly 32 lowercase hexadecimal digits, so no slash, dot or other character reaches a file
// name.
bool isName(const std::string& name) {
    return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

PairedClients::PairedClients(const StateFolder& folder) : state(folder) {}

PairedClients::Pairing PairedClients::add() {
    Pairing pairing;
    pairing.name = StateFolder::randomHex(16);
    pairing.key.resize(kKeyBytes);
    if (gnutls_rnd(GNUTLS_RND_KEY, pairing.key.data(), pairing.key.size()) != 0) {
        throw std::runtime_error("the random number generator failed");
    }
    if (!state.write(kPrefix + pairing.name, pairing.key)) {
        throw std::runtime_error("cannot keep the pairing's key");
    }
    return pairing;
}

std::optional<std::string> PairedClients::keyOf(const std::string& name) const {
    // The name comes from the network: only our own form of name becomes a file name.
    if (!isName(name)) return std::nullopt;
    std::optional<std::string> key = state.read(kPrefix + name);
    // A key file of any other length counts as no pairing.
    if (!key || key->size() != kKeyBytes) return std::nullopt;
    return key;
}
