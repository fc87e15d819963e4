/*
 * Builds the storage figures from what the device reports and turns them into the bar's
 * thousandths and its words. of() is the only way to make one, since the constructor is private.
 * It refuses a zero total, a free figure above the total and a total beyond qint64. So the other
 * methods can divide by the total, and total minus free is never negative.
 */
#include "main/DeviceSpace.h"

#include <algorithm>
#include <limits>

#include "library/PlaylistSizes.h"

std::optional<DeviceSpace> DeviceSpace::of(const ServerConnectInfo& device, qint64 toSend) {
    const std::optional<uint64_t> total = device.getTotalBytes();
    const std::optional<uint64_t> free = device.getFreeBytes();
    // This is the largest qint64 as an unsigned value, so a bigger total is refused instead of
    // turning negative in the cast below.
    constexpr auto kMost = static_cast<uint64_t>(std::numeric_limits<qint64>::max());
    // A total of nothing, or less than the free space, is no figure to draw.
    if (!total || !free || *total == 0 || *free > *total || *total > kMost) return std::nullopt;
    // A negative toSend is clamped to 0, so fits() holds and the after figure equals the now
    // figure.
    return DeviceSpace(static_cast<qint64>(*total), static_cast<qint64>(*free),
                       std::max<qint64>(toSend, 0));
}

namespace {
int permille(qint64 part, qint64 whole) {
    // It works in long double so that 1000 times a large byte count cannot overflow. The result is
    // truncated and capped at 1000 for an after figure beyond the whole; e.g. 12.3 GB used of 64
    // GB gives 192.19, so 192.
    return static_cast<int>(std::min<long double>(1000.0L, 1000.0L * part / whole));
}
}  // namespace

int DeviceSpace::nowPermille() const {
    return permille(usedNow(), totalBytes);
}

int DeviceSpace::afterPermille() const {
    return permille(usedAfter(), totalBytes);
}

QString DeviceSpace::text() const {
    const QString used =
        QStringLiteral("%1 of %2 used")
            .arg(PlaylistSizes::bytesText(usedNow()), PlaylistSizes::bytesText(totalBytes));
    // A full device is tested before the general misfit, so it reads as full instead of as a
    // device with nothing free; with nothing to send, fits() holds and the last branch answers.
    if (!fits() && freeBytes == 0) {
        return used + QStringLiteral(": the device is full, and the next sync sends %1")
                          .arg(PlaylistSizes::bytesText(toSend));
    }
    if (!fits()) {
        return used +
               QStringLiteral(": the next sync sends %1, but %2 is free")
                   .arg(PlaylistSizes::bytesText(toSend), PlaylistSizes::bytesText(freeBytes));
    }
    return used +
           QStringLiteral(", %1 after the next sync").arg(PlaylistSizes::bytesText(usedAfter()));
}

QString DeviceSpace::warning() const {
    // It reads only freeBytes, not fits(), so callers ask it only for a sync that does not fit.
    if (freeBytes == 0) {
        return QStringLiteral(
                   "This sync sends %1, but the device is full. Tracks it removes make room, "
                   "but the device may fill up again before the sync ends, and the tracks after "
                   "that are not sent.\n\nSync anyway?")
            .arg(PlaylistSizes::bytesText(toSend));
    }
    return QStringLiteral(
               "This sync sends %1, but the device has %2 free. Tracks it removes make room, but "
               "the device may fill up before the sync ends, and the tracks after that are not "
               "sent.\n\nSync anyway?")
        .arg(PlaylistSizes::bytesText(toSend), PlaylistSizes::bytesText(freeBytes));
}
