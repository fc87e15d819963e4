// The one-time code a client pairs with: eight digits, valid for kLifetime and one pairing,
// ended by kMaxWrong failed attempts. Kept in the state folder ("pairing-code": the code, when
// it expires and the failed attempts so far), so that `quillory-device --pair` can open one for
// a server that is already running (the server reads the file at each attempt) and a restart
// of the server gives a guesser no new attempts. Server thread (and the --pair process).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "StateFolder.h"

class PairingCodes {
  public:
    static constexpr std::chrono::minutes kLifetime{5};
    // Eight digits give a guesser who has only these attempts one chance in twenty million.
    static constexpr int kMaxWrong = 5;

    // state must outlive this.
    explicit PairingCodes(const StateFolder& state);

    // Makes a fresh code, valid from now for kLifetime, in place of any other. Throws
    // std::runtime_error when it cannot be kept.
    std::string issue();
    // The code open now; nothing when there is none, it expired or it was used up.
    std::optional<std::string> open();
    // A pairing with the open code succeeded: the code is spent.
    void used();
    // An attempt failed; the kMaxWrong-th in a row on the same code spends it.
    void wrong();

  private:
    struct Kept {
        std::string code;
        long long expires = 0;  // seconds since the epoch
        int wrong = 0;          // failed attempts on the code
    };
    // The code kept, when it is still open.
    std::optional<Kept> read() const;
    bool keep(const Kept& kept) const;

    const StateFolder& state;
};
