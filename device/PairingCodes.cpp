/*
 * Issues and checks a one-time eight-digit pairing code, kept in the state folder as one line
 * "CODE EXPIRES WRONG", where EXPIRES is in seconds since the system clock's epoch. issue draws
 * and writes the code; open returns the current code; used deletes it after a success; wrong
 * counts a failed attempt. read deletes the file when it is malformed, expired or at kMaxWrong
 * failures, so each caller sees either a live code or none.
 */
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
    // E.g. a draw of 3000000042 leaves 42, written "00000042"; the buffer holds the eight digits
    // and the NUL.
    std::snprintf(code, sizeof code, "%08u", static_cast<unsigned>(number % 100'000'000U));
    const long long expires =
        secondsNow() + std::chrono::duration_cast<std::chrono::seconds>(kLifetime).count();
    if (!keep({code, expires, 0})) throw std::runtime_error("cannot keep the pairing code");
    return code;
}

bool PairingCodes::keep(const Kept& kept) const {
    return state.write(kCodeFile, kept.code + " " + std::to_string(kept.expires) + " " +
                                      std::to_string(kept.wrong) + "\n");
}

std::optional<PairingCodes::Kept> PairingCodes::read() const {
    const std::optional<std::string> text = state.read(kCodeFile);
    if (!text) return std::nullopt;
    std::istringstream fields(*text);
    Kept kept;
    // The code must be eight digits and the expiry must be in the future; otherwise the file is
    // deleted, not just ignored.
    if (!(fields >> kept.code >> kept.expires) || kept.code.size() != 8 ||
        kept.code.find_first_not_of("0123456789") != std::string::npos ||
        secondsNow() >= kept.expires) {
        state.remove(kCodeFile);
        return std::nullopt;
    }
    // A code of an older version carries no count: none failed yet.
    if (!(fields >> kept.wrong) || kept.wrong < 0) kept.wrong = 0;
    // A file that already holds kMaxWrong failures, written before the last check, is refused here
    // as well.
    if (kept.wrong >= kMaxWrong) {
        state.remove(kCodeFile);
        return std::nullopt;
    }
    return kept;
}

std::optional<std::string> PairingCodes::open() {
    const std::optional<Kept> kept = read();
    if (!kept) return std::nullopt;
    return kept->code;
}

void PairingCodes::used() {
    state.remove(kCodeFile);
}

void PairingCodes::wrong() {
    std::optional<Kept> kept = read();
    if (!kept) return;
    // Counted in the file before anything else: a server stopped now still counts the attempt.
    if (++kept->wrong >= kMaxWrong || !keep(*kept)) state.remove(kCodeFile);
}
