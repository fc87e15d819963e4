/*
 * Matches announcements by host and port: heard refreshes or appends, expire prunes the silent
 * ones, and list copies the packets out in insertion order.
 */
#include "connection/DetectedDevices.h"

bool DetectedDevices::heard(const ServerPacket& packet, Clock::time_point now) {
    for (Entry& entry : entries) {
        if (!entry.packet.isEqual(packet)) continue;
        entry.lastHeard = now;
        return false;
    }
    entries.append({packet, now});
    return true;
}

bool DetectedDevices::expire(Clock::time_point now) {
    // The comparison is strict: with a 5000 ms expiry, an entry silent exactly 5000 ms stays, and
    // one silent 5001 ms is removed.
    return entries.removeIf([&](const Entry& entry) { return now - entry.lastHeard > expiry; }) > 0;
}

QList<ServerPacket> DetectedDevices::list() const {
    QList<ServerPacket> packets;
    for (const Entry& entry : entries) packets.append(entry.packet);
    return packets;
}
