/*
 * Adds a playlist name to a track only once, and lists the track's fields in one line for logs.
 */
#include "library/LibraryTrack.h"

void LibraryTrack::addRefPlaylist(const QString& name) {
    if (!playLists.contains(name)) playLists.append(name);
}

QString LibraryTrack::description() const {
    return QStringLiteral("artist %1,album %2,filename %3,source %4,sourceArt %5,playlists (%6)")
        .arg(artist, album, filename, sourceFile, sourceArt, playLists.join(QStringLiteral(", ")));
}
