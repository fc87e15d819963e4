// The words of the progress sheet while files are sent: how many tracks of how many, the bytes
// of the total, the speed and the time left, and the album being sent. Keeps the recent reports
// to measure the speed over the last seconds, as Wi-Fi speed changes. One thread.
#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <utility>

#include "main/ProgressInfo.h"
#include "media/SyncStatusCallback.h"

class SyncProgressText {
  public:
    // The report for files at elapsedMs since the sync began (any steady clock's reading).
    // Percent counts bytes; the title "3 of 12 tracks sent"; the detail the album and its
    // artist, then "4.2 MB of 31 MB", and once a speed can be told, " · 2.1 MB/s · about
    // 13 s left".
    ProgressInfo report(const SyncStatusCallback::Files& files, qint64 elapsedMs);

    // The engine's report of the step it is at, in the window's words: "Connecting to the
    // device", "Sending the playlist Mix", "Sending the cover of Kyrrð", "Sending 01 Þögn.flac".
    static QString step(const QString& engineWords);

    // Sizes as phone storage labels them: 1000-based, "MB", "GB".
    static QString size(qint64 bytes);
    // "about 13 s left", "about 4 min left", "about 1 h left", "about 1 h 5 min left".
    static QString timeLeft(qint64 seconds);

  private:
    // (elapsedMs, bytesDone) of the reports of the last seconds.
    std::deque<std::pair<qint64, qint64>> recent;
};
