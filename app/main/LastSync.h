// What the last sync to each device did and when, kept in the user's settings so that the main
// window can say it whenever that device is connected ("Last sync: today at 10:42 — 12 tracks
// sent, ..."). Main thread.
#pragma once

#include <QDateTime>
#include <QString>

#include "main/SyncResult.h"
#include "media/ServerConnectInfo.h"

class LastSync {
  public:
    // The device's key, as the sync knows it: its id, or for a device app too old to have one
    // ("unknown"), where it was reached.
    static QString keyOf(const ServerConnectInfo& device);
    // Keeps what the sync that ended at `when` did (for syncs, not dry runs).
    static void record(const ServerConnectInfo& device, const SyncResult& result,
                       const QDateTime& when);
    // The line for the device, told relative to now; empty when no sync is known.
    static QString line(const ServerConnectInfo& device, const QDateTime& now);
};
