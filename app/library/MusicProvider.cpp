#include "library/MusicProvider.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include "environment/PrivateFolder.h"
#include "library/LibraryLocator.h"
#include "library/MusicLibrary.h"
#include "library/TrackFile.h"
#include "library/TrackInfoCache.h"

Q_LOGGING_CATEGORY(lcLibrary, "quillory.library")

namespace {

QString playlistList(const std::vector<LibraryPlaylist>& playlists) {
    QStringList names;
    for (const LibraryPlaylist& playlist : playlists) names << playlist.name;
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Artwork beside the track, for files without an embedded picture.
QByteArray folderArtwork(const QString& track) {
    const QDir folder = QFileInfo(track).dir();
    for (const char* name :
         {"cover.jpg", "folder.jpg", "front.jpg", "Cover.jpg", "Folder.jpg", "Front.jpg"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly)) return file.readAll();
    }
    return {};
}

// Whether JPEG bytes are progressive (a start-of-frame marker of a progressive process before
// the first scan): some phones' players show no such art.
bool progressiveJpeg(const QByteArray& jpeg) {
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return false;
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return true;
        if (marker == 0xDA) return false;  // the first scan: no progressive frame before it
        at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    return false;
}

// The image as JPEG bytes for a phone: at most longestSide pixels on its longest side (0: any
// size, and then the JPEG of any image unchanged), baseline. A baseline JPEG that fits passes
// unchanged (decoding and encoding it again
// would only lose quality and time); anything else is decoded, scaled down when too large and
// written by Qt's writer, which writes baseline JPEG. Empty when the bytes are not an image.
QByteArray toJpeg(const QByteArray& image, int longestSide) {
    const bool jpeg = image.startsWith("\xFF\xD8\xFF");
    QBuffer source;
    source.setData(image);
    QImageReader reader(&source);
    const QSize size = reader.size();
    const bool tooLarge =
        longestSide > 0 && size.isValid() && std::max(size.width(), size.height()) > longestSide;
    if (jpeg && (longestSide == 0 || (!tooLarge && !progressiveJpeg(image)))) return image;
    QImage decoded;
    if (!decoded.loadFromData(image)) return {};
    if (longestSide > 0 && std::max(decoded.width(), decoded.height()) > longestSide) {
        decoded = decoded.scaled(longestSide, longestSide, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    }
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    // Scaled art is small: a quality below the highest costs nothing one can see there.
    if (!decoded.save(&buffer, "JPEG", tooLarge ? 90 : 100)) return {};
    return written;
}

// The record of a track whose file is not there (a music drive not mounted, a folder renamed):
// the engine decides whether the sync may go without it, so it is kept, named from the library,
// else from what an earlier sync read from the file; no art, no size.
LibraryTrack missingTrack(const LibraryItem& item, const QString& path,
                          std::optional<TrackInfoCache>& cache) {
    std::optional<TrackInfoCache::Info> known;
    if (cache && (item.artist.isEmpty() || item.album.isEmpty())) known = cache->last(path);
    LibraryTrack record;
    record.artist = item.artist.isEmpty() && known ? known->artist : item.artist;
    record.album = item.album.isEmpty() && known ? known->album : item.album;
    if (record.artist.isEmpty()) record.artist = QStringLiteral("unknown");
    if (record.album.isEmpty()) record.album = QStringLiteral("unknown");
    record.sourceFile = path;
    record.filename = QFileInfo(path).fileName();
    qCInfo(lcLibrary).noquote() << "Track file missing:" << path;
    return record;
}

}  // namespace

std::unique_ptr<MusicLibrary> MusicProvider::openLocated(QString* path, QString* error) {
    const QString located = LibraryLocator::locate();
    if (path != nullptr) *path = located;
    if (located.isEmpty()) {
        qCWarning(lcLibrary) << "No music library found; set one in the program or with"
                             << "QUILLORY_LIBRARY";
        return nullptr;
    }
    QString why;
    std::unique_ptr<MusicLibrary> library =
        MusicLibrary::open(located, why, LibraryLocator::musicFolder());
    if (!library) qCWarning(lcLibrary).noquote() << "Cannot open the music library:" << why;
    if (error != nullptr) *error = why;
    return library;
}

QString MusicProvider::artFolder() {
    return PrivateFolder::path();
}

QString MusicProvider::_sanitizeFileNameString(QString text) {
    for (const QChar bad : QStringLiteral("/\\?%*|\"<>:")) text.replace(bad, QLatin1Char('_'));
    return text;
}

QStringList MusicProvider::getPlaylistNames() {
    const std::unique_ptr<MusicLibrary> library = openLocated();
    return getPlaylistNames(library.get());
}

QStringList MusicProvider::getPlaylistNames(const MusicLibrary* library) {
    QStringList names;
    if (library == nullptr) return names;
    const std::vector<LibraryPlaylist> playlists = library->allPlaylists();
    qCInfo(lcLibrary).noquote() << "Playlists -" << playlistList(playlists);
    for (const LibraryPlaylist& playlist : playlists) names << playlist.name;
    return names;
}

QString MusicProvider::trackCacheFile(const QString& workingDir) {
    return workingDir + QStringLiteral("/track-info.s3db");
}

std::optional<QList<LibraryTrack>> MusicProvider::getMusicMediaFiles(const QStringList& names,
                                                                     const QString& trackCacheFile,
                                                                     QList<QStringList>* entries) {
    const std::unique_ptr<MusicLibrary> library = openLocated();
    return getMusicMediaFiles(library.get(), names, trackCacheFile, entries);
}

std::optional<QList<LibraryTrack>> MusicProvider::getMusicMediaFiles(const MusicLibrary* library,
                                                                     const QStringList& names,
                                                                     const QString& trackCacheFile,
                                                                     QList<QStringList>* entries,
                                                                     int artSize) {
    // "" when the folder cannot be used (logged): the tracks then go without art.
    const QString folder = PrivateFolder::ensure(artFolder());
    if (library == nullptr) return std::nullopt;
    const std::vector<LibraryPlaylist> playlists = library->allPlaylists();
    qCInfo(lcLibrary).noquote() << "Playlists -" << playlistList(playlists);

    std::optional<TrackInfoCache> cache;
    if (!trackCacheFile.isEmpty()) cache.emplace(trackCacheFile);
    QList<LibraryTrack> result;
    QHash<QString, qsizetype> bySource;
    // Art files written in this call: every track of an album shares one file, so it is
    // exported once per call rather than once per track.
    QHash<QString, QString> exported;
    if (entries != nullptr) *entries = QList<QStringList>(names.size());
    for (const LibraryPlaylist& playlist : playlists) {
        if (!names.contains(playlist.name)) continue;
        for (const LibraryItem& item : playlist.items) {
            if (!item.location) {
                qCInfo(lcLibrary).noquote()
                    << "The library names no file for the track" << item.title;
                continue;
            }
            const QString path = *item.location;
            if (entries != nullptr) {
                for (qsizetype i = 0; i < names.size(); ++i) {
                    if (names[i] == playlist.name) (*entries)[i] << path;
                }
            }
            const auto known = bySource.constFind(path);
            if (known != bySource.constEnd()) {
                result[*known].addRefPlaylist(playlist.name);
                continue;
            }
            const QFileInfo info(path);
            if (!info.isFile()) {
                LibraryTrack record = missingTrack(item, path, cache);
                record.playLists = QStringList{playlist.name};
                bySource.insert(path, result.size());
                result.append(std::move(record));
                continue;
            }
            // The file is opened only when the library left something to read from its tags
            // or its picture is needed, and it changed since the cache last saw it; it is
            // closed before the next track: no more than one track's artwork is held.
            const qint64 modified = info.lastModified().toMSecsSinceEpoch();
            TrackFile file(path);
            std::optional<TrackInfoCache::Info> tags;
            const auto readTags = [&] {
                if (tags) return;
                if (cache) tags = cache->find(path, info.size(), modified);
                if (tags) return;
                tags = TrackInfoCache::Info{file.title(), file.artist(), file.album(),
                                            TrackInfoCache::digest(file.picture())};
                if (cache) cache->store(path, info.size(), modified, *tags);
            };
            LibraryTrack record;
            if (item.artist.isEmpty() || item.album.isEmpty() || item.title.isEmpty()) readTags();
            record.artist = item.artist.isEmpty() ? tags->artist : item.artist;
            record.album = item.album.isEmpty() ? tags->album : item.album;
            const QString title = item.title.isEmpty() ? tags->title : item.title;
            qCDebug(lcLibrary).noquote()
                << "Track" << path << "title:" << title << "album:" << record.album;
            if (record.artist.isEmpty()) record.artist = QStringLiteral("unknown");
            if (record.album.isEmpty()) record.album = QStringLiteral("unknown");
            record.sourceFile = path;

            const QString artName = _sanitizeFileNameString(
                QStringLiteral("%1-%2-%3")
                    .arg(record.album, record.artist, QStringLiteral("artfile.jpg")));
            const auto done = exported.constFind(artName);
            if (done != exported.constEnd()) {
                record.sourceArt = *done;
            } else {
                // The art file is written again only when its source image changed.
                readTags();
                QByteArray image;
                QString source = tags->pictureDigest;
                if (source.isEmpty()) {
                    image = folderArtwork(path);
                    source = TrackInfoCache::digest(image);
                }
                // The exported file depends on the size art is made for as well.
                if (!source.isEmpty() && artSize > 0) {
                    source += QLatin1Char('@') + QString::number(artSize);
                }
                const QString target = folder + QLatin1Char('/') + artName;
                if (!folder.isEmpty() && !source.isEmpty() && cache &&
                    cache->artSource(artName) == source &&
                    QFileInfo(target).isFile()) {
                    record.sourceArt = target;
                    exported.insert(artName, target);
                } else {
                    if (image.isEmpty()) image = file.picture();
                    if (image.isEmpty()) {
                        qCDebug(lcLibrary).noquote() << "No album art for" << path;
                    } else {
                        const QByteArray jpeg = toJpeg(image, artSize);
                        if (!folder.isEmpty() && !jpeg.isEmpty() &&
                            PrivateFolder::writeFile(folder, artName, jpeg)) {
                            record.sourceArt = target;
                            exported.insert(artName, record.sourceArt);
                            if (cache) cache->setArtSource(artName, source);
                        }
                    }
                }
            }

            record.filename = info.fileName();
            record.size = static_cast<quint64>(info.size());
            record.playLists = QStringList{playlist.name};
            bySource.insert(path, result.size());
            result.append(std::move(record));
        }
    }
    return result;
}
