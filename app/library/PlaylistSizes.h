// How large each playlist of a library is: its tracks and the bytes of their files on this
// computer, for the window's lists and the sync list's total. Reading them touches every file:
// done off the window's thread. Plain data; any thread.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class MusicLibrary;

class PlaylistSizes {
  public:
    struct Size {
        int tracks = 0;
        qint64 bytes = 0;  // a file that is missing or has no local path counts nothing
        bool operator==(const Size& other) const = default;
    };

    // Reads the size of every playlist of library, the first of two of one name. Any thread;
    // never throws.
    static PlaylistSizes read(const MusicLibrary& library);

    // The playlist's size; nothing for a name the library lacks.
    Size of(const QString& name) const;
    // The playlists together as a sync sends them: a file several of them list counts once.
    Size total(const QStringList& names) const;
    // "12 tracks, 48.2 MB" ("1 track, 0 bytes").
    static QString text(const Size& size);
    // A byte count as the window shows it, e.g. "48.2 MB" (decimal units, as phones count).
    static QString bytesText(qint64 bytes);

  private:
    // Each playlist's entries: a file's path, or "" for an entry without a local file.
    QHash<QString, QStringList> entries;
    QHash<QString, qint64> fileBytes;
};
