#include "PairingCodes.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

const char* const kCodeFile = "pairing-code";

long long secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PairingCodes::PairingCodes(const StateFolder& folder) : state(folder) {}

std::string PairingCodes::issue() {
    std::uint32_t number = 0;
    // Drawn again above the largest multiple of 10^8, so that every code is as likely.
    do {
        if (gnutls_rnd(GNUTLS_RND_KEY, &number, sizeof number) != 0) {
            throw std::runtime_error("the random number generator failed");
        }
    } while (number >= 4'200'000'000U);
    char code[16];
    std::snprintf(code, sizeof code, "%08u", static_cast<unsigned>(number % 100'000'000U));
    const long long expires =
        secondsNow() + std::chrono::duration_cast<std::chrono::seconds>(kLifetime).count();
    if (!state.write(kCodeFile, std::string(code) + " " + std::to_string(expires) + "\n")) {
        throw std::runtime_error("cannot keep the pairing code");
    }
    return code;
}

std::optional<std::string> PairingCodes::open() {
    const std::optional<std::string> kept = state.read(kCodeFile);
    if (!kept) return std::nullopt;
    std::istringstream fields(*kept);
    std::string code;
    long long expires = 0;
    if (!(fields >> code >> expires) || code.size() != 8 ||
        code.find_first_not_of("0123456789") != std::string::npos || secondsNow() >= expires) {
        state.remove(kCodeFile);
        return std::nullopt;
    }
    if (code != counted) {
        counted = code;
        wrongAttempts = 0;
    }
    return code;
}

void PairingCodes::used() {
    state.remove(kCodeFile);
    counted.clear();
    wrongAttempts = 0;
}

void PairingCodes::wrong() {
    if (++wrongAttempts < kMaxWrong) return;
    state.remove(kCodeFile);
    wrongAttempts = 0;
}
