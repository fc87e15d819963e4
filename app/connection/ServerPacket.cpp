/*
 * Turns a datagram into a ServerPacket, leaving the parsing to DeviceAnnouncement and converting
 * each present field to text.
 */
#include "connection/ServerPacket.h"

#include <string_view>

#include "connection/PeerText.h"
#include "link/DeviceAnnouncement.h"

std::optional<ServerPacket> ServerPacket::fromDatagram(const char* bytes, std::size_t length) {
    const std::optional<DeviceAnnouncement> announcement =
        DeviceAnnouncement::fromDatagram(std::string_view(bytes, length));
    if (!announcement) return std::nullopt;
    ServerPacket packet;
    if (announcement->host) packet.host = QString::fromStdString(*announcement->host);
    // The number becomes decimal text, so 5051 gives "5051". Members that are absent stay absent.
    if (announcement->port) packet.port = QString::number(*announcement->port);
    // Only the product passes through PeerText; host and port are kept as parsed.
    if (announcement->product)
        packet.product = PeerText::shown(QString::fromStdString(*announcement->product));
    return packet;
}
