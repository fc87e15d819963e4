/*
 * Parses allowed networks from text into raw address bytes, a family flag and a prefix length, and
 * checks an accepted peer address against them bit by bit. allows reduces the peer to the same
 * form, counting IPv4-mapped IPv6 as IPv4, then asks samePrefix for each network.
 */
#include "AllowedClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The first bits of two addresses of the same length agree.
bool samePrefix(const std::uint8_t* left, const std::uint8_t* right, int bits) {
    // For 20 bits, two whole bytes are compared, then the third under mask 0xf0, its top four
    // bits.
    const int whole = bits / 8;
    if (std::memcmp(left, right, static_cast<std::size_t>(whole)) != 0) return false;
    const int rest = bits % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (left[whole] & mask) == (right[whole] & mask);
}

}  // namespace

bool AllowedClients::add(const std::string& text) {
    const std::string::size_type slash = text.find('/');
    const std::string address = text.substr(0, slash);
    Network network;
    int length = 32;
    // A text that parses as neither family is refused, so host names are never looked up here.
    if (::inet_pton(AF_INET, address.c_str(), network.bytes.data()) != 1) {
        if (::inet_pton(AF_INET6, address.c_str(), network.bytes.data()) != 1) return false;
        network.v6 = true;
        length = 128;
    }
    network.bits = length;
    if (slash != std::string::npos) {
        const std::string bits = text.substr(slash + 1);
        // Up to three digits keeps atoi in range; an empty or signed prefix is refused.
        if (bits.empty() || bits.size() > 3 ||
            bits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        network.bits = std::atoi(bits.c_str());
        // IPv4 allows up to /32 and IPv6 up to /128; a prefix of 0 matches every address of its
        // family.
        if (network.bits > length) return false;
    }
    networks.push_back(network);
    return true;
}

bool AllowedClients::allows(const sockaddr* address) const {
    if (networks.empty()) return true;
    std::uint8_t bytes[16] = {};
    bool v6 = false;
    if (address->sa_family == AF_INET) {
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&six)) {
            std::memcpy(bytes, six.s6_addr + 12, 4);
        } else {
            std::memcpy(bytes, six.s6_addr, 16);
            v6 = true;
        }
    } else {
        return false;
    }
    return std::any_of(networks.begin(), networks.end(), [&](const Network& network) {
        return network.v6 == v6 && samePrefix(network.bytes.data(), bytes, network.bits);
    });
}
