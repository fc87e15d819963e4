// The device's storage as the main window shows it: used now and after the next sync, from the
// free and total bytes its app reports and the bytes the sync would send. Deletions are not
// counted off: what they free is not known before they are done, so "fits" errs on the safe
// side. Plain data; any thread.
#pragma once

#include <QString>
#include <optional>

#include "media/ServerConnectInfo.h"

class DeviceSpace {
  public:
    // Nothing when the device app does not report its space (or reports less total than free).
    static std::optional<DeviceSpace> of(const ServerConnectInfo& device, qint64 toSend);

    qint64 total() const { return totalBytes; }
    qint64 usedNow() const { return totalBytes - freeBytes; }
    qint64 usedAfter() const { return usedNow() + toSend; }
    qint64 free() const { return freeBytes; }
    qint64 sending() const { return toSend; }
    // Whether the bytes to send fit into the free space.
    bool fits() const { return toSend <= freeBytes; }
    // Parts of the whole in thousandths, for the bar: used now, and after the sync (at most
    // 1000 even when it does not fit).
    int nowPermille() const;
    int afterPermille() const;
    // The bar's words, e.g. "12.3 GB of 64.0 GB used, 13.5 GB after the next sync", or for a
    // sync that cannot fit "... the next sync sends 2.0 GB, but 1.0 GB is free".
    QString text() const;
    // The question before a sync that cannot fit.
    QString warning() const;

  private:
    DeviceSpace(qint64 total, qint64 free, qint64 toSend)
        : totalBytes(total), freeBytes(free), toSend(toSend) {}

    qint64 totalBytes;
    qint64 freeBytes;
    qint64 toSend;
};
