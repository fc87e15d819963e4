#include "link/DeviceAnnouncement.h"

#include <gtest/gtest.h>

#include <string>

#include "support/AnnouncementDatagram.h"

namespace {

// An announcement as one text ("-" for an absent field), so that a case compares all of it.
std::string shown(const std::optional<DeviceAnnouncement>& announcement) {
    if (!announcement) return "dropped";
    const auto port = announcement->port;
    return announcement->host.value_or("-") + " " + (port ? std::to_string(*port) : "-") + " " +
           announcement->product.value_or("-");
}

TEST(DeviceAnnouncementTest, ReadsAnnouncementsAndDropsTheRest) {
    for (const auto& c : testsupport::AnnouncementDatagram::all()) {
        std::optional<DeviceAnnouncement> announcement;
        ASSERT_NO_THROW(announcement = DeviceAnnouncement::fromDatagram(c.datagram))
            << c.datagram.substr(0, 40);
        EXPECT_EQ(shown(announcement), c.read) << c.datagram.substr(0, 40);
    }
}

}  // namespace
