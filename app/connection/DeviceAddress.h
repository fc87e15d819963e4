// The address of a device app as the user types it in the connection dialog: a host name, an
// IPv4 or an IPv6 address, handed to the engine's resolver unchanged. Plain function; any thread.
#pragma once

#include <QString>

class DeviceAddress {
  public:
    // Whether the text names a device: dotted IPv4 or textual IPv6 as inet_pton reads them (IPv6
    // with an optional zone, "fe80::1%wlan0", which link-local addresses need), or a host name
    // of letters, digits and hyphens in dot-separated labels of 1 to 63 characters, none
    // starting or ending with a hyphen, at most 253 characters, one trailing dot allowed, whose
    // last label is not all digits (so that "10.0.0" is no name). Blanks around it, and
    // anything else, are refused. Never throws.
    static bool isValid(const QString& address);
    // Why isValid refused, in words for the user.
    static QString rule();
};
