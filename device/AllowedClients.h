// The client addresses the device server accepts (--allow ADDR or ADDR/BITS, IPv4 or IPv6):
// every address when none is given. Decides on the address the kernel reports for an accepted
// connection, so a client cannot claim another. Any thread once built.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class AllowedClients {
  public:
    // Adds a network, "192.168.1.0/24", "fd00::/8" or a single address (bits of the address
    // past the prefix do not matter); false, with nothing added, for anything else: a host
    // name, a prefix longer than the address.
    bool add(const std::string& network);
    // True when no network was added or the address lies in one of them. An IPv4 address seen
    // as IPv6 (::ffff:a.b.c.d, on a server listening on "::") counts as the IPv4 address.
    bool allows(const sockaddr* address) const;
    bool empty() const { return networks.empty(); }

  private:
    struct Network {
        bool v6 = false;
        std::array<std::uint8_t, 16> bytes{};
        int bits = 0;
    };
    std::vector<Network> networks;
};
