/*
 * Measures a library's playlists. `read` walks every playlist once and records two maps: each
 * name's entry paths in order, and the bytes of each distinct path, found with one file lookup per
 * path. `of` and `total` then only sum from these maps and touch no file.
 */
#include "library/PlaylistSizes.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include "library/MusicLibrary.h"

PlaylistSizes PlaylistSizes::read(const MusicLibrary& library) {
    PlaylistSizes sizes;
    for (const LibraryPlaylist& playlist : library.allPlaylists()) {
        // A later playlist with a name already seen is skipped whole, so the first one of that
        // name wins.
        if (sizes.entries.contains(playlist.name)) continue;
        QStringList& files = sizes.entries[playlist.name];
        for (const LibraryItem& item : playlist.items) {
            const QString path = item.location.value_or(QString());
            files << path;
            // An entry without a local path stays in the list as "" but gets no byte count;
            // `value` then yields 0 for it.
            if (path.isEmpty() || sizes.fileBytes.contains(path)) continue;
            const QFileInfo file(path);
            sizes.fileBytes.insert(path, file.isFile() ? file.size() : 0);
        }
    }
    return sizes;
}

PlaylistSizes::Size PlaylistSizes::of(const QString& name) const {
    Size size;
    for (const QString& path : entries.value(name)) {
        ++size.tracks;
        size.bytes += fileBytes.value(path);
    }
    return size;
}

PlaylistSizes::Size PlaylistSizes::total(const QStringList& names) const {
    Size size;
    QSet<QString> counted;
    for (const QString& name : names) {
        // Example: A lists x (5 bytes) and B lists x too; the total is 1 track, 5 bytes.
        for (const QString& path : entries.value(name)) {
            // A track of no local file is still a track of the playlist, once per entry.
            if (!path.isEmpty() && counted.contains(path)) continue;
            // Adding "" here does no harm, because the check above skips only paths that are not
            // empty.
            counted.insert(path);
            ++size.tracks;
            size.bytes += fileBytes.value(path);
        }
    }
    return size;
}

QString PlaylistSizes::text(const Size& size) {
    const QString bytes = bytesText(size.bytes);
    return size.tracks == 1 ? QStringLiteral("1 track, %1").arg(bytes)
                            : QStringLiteral("%1 tracks, %2").arg(size.tracks).arg(bytes);
}

QString PlaylistSizes::bytesText(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
