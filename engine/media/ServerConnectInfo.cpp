/*
 * Builds a device app's description either from values the program kept or from a handshake reply
 * map, and takes the address it was reached at separately. A reply without "deviceid" sets the
 * protocol version "1.0", and compareProtocol compares against that version. The storage figures
 * are parsed strictly, so a malformed one reads as absent rather than as zero.
 */
#include "media/ServerConnectInfo.h"

#include <charconv>
#include <utility>

#include "util/Utils.h"

namespace {
// A byte count the device sent as decimal text; nothing for anything else (a sign, a fraction,
// more than 64 bits).
std::optional<uint64_t> byteCount(const std::map<std::string, std::string>& reply,
                                  const std::string& key) {
    const auto found = reply.find(key);
    // A missing key or empty text reads as nothing, never as 0.
    if (found == reply.end() || found->second.empty()) return std::nullopt;
    const std::string& text = found->second;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking end rejects trailing text: for "12.5" from_chars reads 12 and stops at '.', so the
    // whole value reads as nothing. An unsigned target takes no sign, so "-1" fails at once, and a
    // value too large for 64 bits reports an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

ServerConnectInfo::ServerConnectInfo() = default;

ServerConnectInfo::ServerConnectInfo(std::string version, std::string versionCode,
                                     std::string package, std::string host, uint64_t port,
                                     std::string deviceId, std::string name,
                                     std::string syncLocation, std::string extra)
    : version(std::move(version)),
      versionCode(std::move(versionCode)),
      package(std::move(package)),
      host(std::move(host)),
      port(port),
      deviceId(std::move(deviceId)),
      name(std::move(name)),
      syncLocation(std::move(syncLocation)),
      extra(std::move(extra)) {}

// The reply is taken by value, so operator[] can insert each missing key as empty text without
// touching the caller's map.
ServerConnectInfo::ServerConnectInfo(std::map<std::string, std::string> reply)
    : version(reply["versionname"]),
      versionCode(reply["versioncode"]),
      package(reply["package"]),
      freeBytes(byteCount(reply, "freebytes")),
      totalBytes(byteCount(reply, "totalbytes")) {
    if (Utils::mapHasKey(&reply, "deviceid")) {
        deviceId = reply["deviceid"];
        name = reply["devicename"];
        syncLocation = reply["synclocation"];
        extra = reply["extra"];
        protocolVersion = Utils::mapHasKey(&reply, "server.protocol.version")
                              ? reply["server.protocol.version"]
                              : "1.1";
    } else {
        deviceId = "unknown";
        name = "unknown";
        syncLocation = "unknown";
        protocolVersion = "1.0";
    }
}

void ServerConnectInfo::setAddress(std::string reachedHost, uint64_t reachedPort) {
    host = std::move(reachedHost);
    port = reachedPort;
}

int ServerConnectInfo::compareProtocol(const std::string& version) const {
    return Utils::compareVersion(protocolVersion, version);
}
