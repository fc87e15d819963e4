// The address of a device app as the user types it in the connection dialog. Plain function;
// any thread.
#pragma once

#include <QString>

class DeviceAddress {
  public:
    // Whether the text is an address: dotted IPv4 or textual IPv6, as inet_pton reads them. Host
    // names are not addresses, nor is a text with blanks around it.
    static bool isValid(const QString& address);
    // Why isValid refused, in words for the user.
    static QString rule();
};
