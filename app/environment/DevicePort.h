// The port of a device app as the user or the device's announcement writes it. Plain function;
// any thread.
#pragma once

#include <QString>
#include <optional>

class DevicePort {
  public:
    // The port a text names: digits only (leading zeros allowed), 1 to 65535. Absent for
    // anything else, since a resolver would turn "99999" into 34463 and "http" into 80.
    static std::optional<quint16> parse(const QString& text);
    // Why parse refused, in words for the user.
    static QString rule();
};
