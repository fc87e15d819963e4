// How a sync ended: finished, or stopped by an error (a cancel among them). A finished sync may
// still name files the device declined; and every sync counts what it did to the tracks.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "main/SyncError.h"

struct SyncResult {
    // What the sync did, counted in tracks (album art and playlists are not counted).
    struct Summary {
        int sent = 0;      // sent to the device
        int deleted = 0;   // deleted from the device: no chosen playlist wants them any more
        int present = 0;   // already on the device
        int skipped = 0;   // not sent: their file on this computer could not be read
        int declined = 0;  // not sent: the device declined them
        // Wanted, but their file on this computer is missing (a music drive not mounted): what
        // the device holds of them is kept there.
        int missing = 0;
        // Whether the device was asked which files it holds (protocol 2.0 and newer); without
        // it, present counts what the cache lists.
        bool checked = false;
    };

    // Why the sync stopped; absent when it finished.
    std::optional<SyncError> error;
    // Files the device declined ("artist/album/file name"): skipped, offered again next sync.
    QStringList declinedFiles;
    // Tracks that could not be converted, each with why (naming its file): skipped, tried
    // again next sync.
    QStringList unconverted;
    // The work done; after a failure, the work done until it.
    Summary summary;
    // A dry run's findings: what a sync would send and delete ("artist/album/file name", album
    // art as "AlbumArt.jpg"), in that order; summary.present, summary.skipped and
    // summary.missing count as a sync would.
    QStringList wouldSend;
    QStringList wouldDelete;
    // The bytes of the local files wouldSend names, as their sizes are now.
    qint64 wouldSendBytes = 0;
    // The device paths in wouldSend of the tracks a sync would convert, with the size each
    // converted file has or is expected to have.
    QList<QPair<QString, qint64>> wouldConvert;

    bool succeeded() const { return !error; }
    // Stopped because the user asked it to.
    bool cancelled() const { return error && error->kind == media::ErrorKind::Cancelled; }
    // The summary as one line, e.g. "12 tracks sent, 3 deleted from the device, 40 already
    // there, 1 skipped (unreadable), 2 declined by the device, 5 missing locally (kept on the
    // device)." (the last part only when tracks are missing).
    QString summaryLine() const;
};
