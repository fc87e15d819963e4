// The devices that announce themselves, as the connection dialog lists them: one entry per host
// and port, in the order first heard, each forgotten once its announcements have stopped for
// longer than the expiry (a device app that quit, a phone that left the network). Times are
// given by the caller, so that the rule is tested without waiting. Plain data; one thread.
#pragma once

#include <QList>
#include <chrono>

#include "connection/ServerPacket.h"

class DetectedDevices {
  public:
    using Clock = std::chrono::steady_clock;
    // Device apps announce about once a second: five seconds of silence is several missed
    // announcements, not one lost datagram.
    static constexpr std::chrono::milliseconds kExpiry{5000};

    explicit DetectedDevices(std::chrono::milliseconds expiry = kExpiry) : expiry(expiry) {}

    // Records an announcement heard at now; true when it is a device not listed yet (one that
    // is keeps the name it was first heard with).
    bool heard(const ServerPacket& packet, Clock::time_point now);
    // Forgets the devices last heard more than the expiry before now; true when any went.
    bool expire(Clock::time_point now);
    void clear() { entries.clear(); }

    // The devices listed, in the order first heard.
    QList<ServerPacket> list() const;

  private:
    struct Entry {
        ServerPacket packet;
        Clock::time_point lastHeard;
    };
    std::chrono::milliseconds expiry;
    QList<Entry> entries;
};
