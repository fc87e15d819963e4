// Datagrams sent to the discovery group, by a device app announcing itself or by anyone else,
// and what each reader of announcements makes of them. The engine's DeviceAnnouncement and the
// program's ServerPacket read the same bytes, so both are fed this one table.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct AnnouncementDatagram {
    std::string datagram;
    // "host port product" ("-" for an absent field), or "dropped": as the engine reads it...
    std::string read;
    // ...and as the program keeps it, the product name as PeerText shows it.
    std::string shown;

    static const std::vector<AnnouncementDatagram>& all();
};

}  // namespace testsupport
