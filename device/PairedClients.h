// The clients paired with the device server: for each, the name of its pairing (the TLS PSK
// identity it connects with) and its 256-bit key, in the state folder as "client-NAME" (0600).
// Deleting such a file ends that pairing. Server thread.
#pragma once

#include <optional>
#include <string>

#include "StateFolder.h"

class PairedClients {
  public:
    struct Pairing {
        std::string name;  // 32 hexadecimal digits
        std::string key;   // 32 bytes
    };
    static constexpr std::size_t kKeyBytes = 32;

    // state must outlive this.
    explicit PairedClients(const StateFolder& state);

    // A new pairing with a fresh random name and key, kept before it is returned. Throws
    // std::runtime_error when it cannot be made or kept.
    Pairing add();
    // The key of the pairing name; nothing for a name that is not ours (or not a name at all).
    std::optional<std::string> keyOf(const std::string& name) const;

  private:
    const StateFolder& state;
};
