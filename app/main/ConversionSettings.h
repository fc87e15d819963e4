// How each device's tracks are converted on the way and how large its album art may be, kept
// per device in the program's settings, in the group "devices/" plus the device's cache
// identity (LastSync::keyOf), base64url-encoded because ids come from the network: "convert"
// (a rule's text, "opus:128"; absent: nothing is converted), "convertlossyabove" (kbps: lossy
// sources above it are converted too; absent or 0: lossless sources only) and "artsize" (the
// longest side of the album art sent, in pixels; default 600, 0 for art as it is). Also the
// bound of the cache of converted files, "convertedcachebytes" (default 4 GiB). The window and
// quillory-sync share them. Any thread.
#pragma once

#include <QString>

#include "convert/ConversionRule.h"
#include "media/ServerConnectInfo.h"

class ConversionSettings {
  public:
    static constexpr int kDefaultArtSize = 600;

    static ConversionRule rule(const ServerConnectInfo& device);
    static void setRule(const ServerConnectInfo& device, const ConversionRule& rule);
    static int artSize(const ServerConnectInfo& device);
    static void setArtSize(const ServerConnectInfo& device, int pixels);
    static qint64 cacheBytes();
};
