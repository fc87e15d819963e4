// Reading a large music library: 10,000 tracks in 1,000 albums, each with an embedded 500x500
// JPEG picture, in 20 playlists, as an XML library, as folders of M3U, XSPF and PLS files, as a
// Strawberry database and as Rhythmbox's folder. Prints wall time and peak memory of
// getPlaylistNames and getMusicMediaFiles for each source.
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "library/MusicLibrary.h"
#include "library/MusicProvider.h"

namespace {

// Each track i goes to album i % kAlbums, so every album gets 10 tracks, and album a belongs to
// "Artist a/5", so there are 200 artists with 5 albums each.
constexpr int kTracks = 10000;
constexpr int kAlbums = 1000;
constexpr int kPlaylists = 20;

// Returns the number after key on the first line of /proc/self/status that starts with key (rfind
// at position 0 is a prefix test), which that file gives in kB; atol skips the spaces and stops at
// " kB". Returns 0 when no line matches or the file cannot be read.
long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    }
    return 0;
}

// Paints 50 horizontal bands of 10 pixels, with the hue stepping by 7 per band (0 to 343), and
// encodes them as a JPEG of quality 90 in memory; the caller embeds these same bytes in every
// track.
QByteArray cover() {
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int band = 0; band < 50; ++band) {
        painter.fillRect(0, band * 10, 500, 10, QColor::fromHsv(band * 7, 200, 220));
    }
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

// A Strawberry database of the tracks: every track a collection song, the playlists' items
// referring to them.
void writeStrawberry(const QString& file, const QStringList& urls, const QStringList& titles,
                     const QStringList& artists, const QStringList& albums,
                     const QList<QList<int>>& members) {
    // The tables hold only the columns this function sets plus their defaults. Everything runs
    // inside the BEGIN opened here and the COMMIT below, so the 10,000 song inserts and the
    // playlist inserts are committed once rather than one by one.
    sqlite3* db = nullptr;
    sqlite3_open(file.toLocal8Bit().constData(), &db);
    sqlite3_exec(db,
                 "BEGIN;"
                 "CREATE TABLE songs (title TEXT, album TEXT, artist TEXT, albumartist TEXT, "
                 "  track INTEGER NOT NULL DEFAULT -1, url TEXT NOT NULL, "
                 "  playcount INTEGER NOT NULL DEFAULT 0, rating INTEGER DEFAULT -1);"
                 "CREATE TABLE playlists (name TEXT NOT NULL, last_played INTEGER NOT NULL "
                 "  DEFAULT -1, ui_order INTEGER NOT NULL DEFAULT 0, special_type TEXT, "
                 "  ui_path TEXT, is_favorite INTEGER NOT NULL DEFAULT 0);"
                 "CREATE TABLE playlist_items (playlist INTEGER NOT NULL, type INTEGER NOT NULL "
                 "  DEFAULT 0, collection_id INTEGER, title TEXT, album TEXT, artist TEXT, "
                 "  url TEXT NOT NULL);"
                 "CREATE INDEX idx_url ON songs (url);",
                 nullptr, nullptr, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because bytes is destroyed when
    // the lambda returns, before the statement is stepped.
    const auto bind = [](sqlite3_stmt* statement, int position, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(statement, position, bytes.constData(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    };
    sqlite3_stmt* song = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO songs (ROWID, title, artist, album, url) "
                       "VALUES (?, ?, ?, ?, ?)",
                       -1, &song, nullptr);
    // ROWID is set to i + 1, so song row n is urls[n - 1]; the playlist items below refer to songs
    // by this number (track + 1).
    for (int i = 0; i < urls.size(); ++i) {
        sqlite3_bind_int(song, 1, i + 1);
        bind(song, 2, titles[i]);
        bind(song, 3, artists[i]);
        bind(song, 4, albums[i]);
        bind(song, 5, urls[i]);
        sqlite3_step(song);
        sqlite3_reset(song);
    }
    sqlite3_finalize(song);
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO playlists (ROWID, name, ui_order) VALUES (?, ?, ?)", -1,
                       &list, nullptr);
    sqlite3_stmt* item = nullptr;
    // Each item carries only its playlist's row and its song's row in collection_id; its own url
    // column is left empty.
    sqlite3_prepare_v2(db,
                       "INSERT INTO playlist_items (playlist, type, collection_id, url) "
                       "VALUES (?, 2, ?, '')",
                       -1, &item, nullptr);
    // Playlist l gets ROWID l + 1, the name "Playlist l" and ui_order l, matching the names the
    // other formats use.
    for (int l = 0; l < members.size(); ++l) {
        sqlite3_bind_int(list, 1, l + 1);
        bind(list, 2, QStringLiteral("Playlist %1").arg(l));
        sqlite3_bind_int(list, 3, l);
        sqlite3_step(list);
        sqlite3_reset(list);
        for (const int track : members[l]) {
            sqlite3_bind_int(item, 1, l + 1);
            sqlite3_bind_int(item, 2, track + 1);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
    }
    sqlite3_finalize(list);
    sqlite3_finalize(item);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Writes the tracks, the XML library, the M3U, XSPF and PLS folders, the Strawberry database and
// the Rhythmbox folder under root.
void generate(const QString& root) {
    // The picture is encoded once and reused for all 10,000 tracks.
    const QByteArray picture = cover();
    // One MPEG frame header and silence: enough for an .mp3 that carries an ID3v2 tag.
    const QByteArray audio = QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(413, '\0');
    QStringList xmlTracks;
    QStringList rhythmdb;
    // One list per playlist for each format, filled track by track in the loop below and written
    // out after it.
    QList<QStringList> members(kPlaylists);
    QList<QStringList> m3u(kPlaylists);
    QStringList urls, titles, artists, albums;
    QList<QList<int>> trackLists(kPlaylists);
    QList<QStringList> rhythmboxMembers(kPlaylists);
    QList<QStringList> xspf(kPlaylists);
    QList<QStringList> pls(kPlaylists);
    // Example: i = 2345 gives album 345 and "Artist 69", so the file is root/music/Artist 69/Album
    // 345/Track 2345.mp3.
    for (int i = 0; i < kTracks; ++i) {
        const int album = i % kAlbums;
        const QString artist = QStringLiteral("Artist %1").arg(album / 5);
        const QString albumName = QStringLiteral("Album %1").arg(album);
        const QString folder = QStringLiteral("%1/music/%2/%3").arg(root, artist, albumName);
        QDir().mkpath(folder);
        const QString path = QStringLiteral("%1/Track %2.mp3").arg(folder).arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(audio);
        file.close();
        // Opens the file without reading its audio properties; ID3v2Tag(true) creates the tag, and
        // save writes only an ID3v2 tag.
        TagLib::MPEG::File tagged(path.toLocal8Bit().constData(), false);
        TagLib::ID3v2::Tag* tag = tagged.ID3v2Tag(true);
        tag->setTitle(TagLib::String(QStringLiteral("Track %1").arg(i).toStdString(), TagLib::String::UTF8));
        tag->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
        tag->setAlbum(TagLib::String(albumName.toStdString(), TagLib::String::UTF8));
        // addFrame hands ownership of the frame to the tag, so there is no matching delete.
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(picture.constData(), static_cast<unsigned>(picture.size())));
        tag->addFrame(frame);
        tagged.save(TagLib::MPEG::File::ID3v2);

        // A percent-encoded file URL, with a space written as %20. The XML, Strawberry, Rhythmbox
        // and XSPF sources use this form; M3U and PLS use the plain path.
        const QString uri = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
        urls << uri;
        titles << QStringLiteral("Track %1").arg(i);
        artists << artist;
        albums << albumName;
        // The track's key and its Track ID are both i, the number the playlist entries below refer
        // to.
        xmlTracks << QStringLiteral(
                         "<key>%1</key><dict><key>Track ID</key><integer>%1</integer>"
                         "<key>Name</key><string>Track %1</string><key>Artist</key><string>%2</string>"
                         "<key>Album</key><string>%3</string><key>Location</key><string>%4</string></dict>")
                         .arg(i)
                         .arg(artist, albumName, uri);
        // An entry as Rhythmbox writes it, with the fields it keeps besides the three read.
        rhythmdb << QStringLiteral(
                        "<entry type=\"song\"><title>Track %1</title><genre>Genre</genre>"
                        "<artist>%2</artist><album>%3</album><track-number>%4</track-number>"
                        "<disc-number>1</disc-number><duration>215</duration>"
                        "<file-size>417</file-size><location>%5</location>"
                        "<mtime>1700000000</mtime><first-seen>1700000000</first-seen>"
                        "<last-seen>1700000500</last-seen><play-count>3</play-count>"
                        "<bitrate>192</bitrate><date>738000</date>"
                        "<media-type>audio/mpeg</media-type><composer>Unknown</composer>"
                        "</entry>\n")
                        .arg(i)
                        .arg(artist, albumName)
                        .arg(i % 10 + 1)
                        .arg(uri);
        // Every track in one playlist, every tenth in a second one too.
        const int second = (i % kPlaylists + 1 + (i / 10) % (kPlaylists - 1)) % kPlaylists;
        // -1 means the track has no second playlist and is skipped. The amount added to i % 20 is
        // 1 + (i/10) % 19, which runs from 1 to 19 and is never a multiple of 20, so the second
        // list always differs from the first. Example: i = 10 goes to lists 10 and (10 + 1 + 1) %
        // 20 = 12. The lists hold 11,000 entries in total for 10,000 distinct tracks.
        for (const int list : {i % kPlaylists, i % 10 == 0 ? second : -1}) {
            if (list < 0) continue;
            members[list] << QStringLiteral("<dict><key>Track ID</key><integer>%1</integer></dict>").arg(i);
            m3u[list] << path;
            trackLists[list] << i;
            rhythmboxMembers[list] << QStringLiteral("<location>%1</location>").arg(uri);
            xspf[list] << QStringLiteral("<track><location>%1</location><title>Track %2</title></track>")
                              .arg(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()))
                              .arg(i);
            // pls[list].size() + 1 is read before the entry is appended, so FileN and TitleN are
            // numbered from 1 within each playlist.
            pls[list] << QStringLiteral("File%1=%2\nTitle%1=Track %3")
                             .arg(pls[list].size() + 1)
                             .arg(path)
                             .arg(i);
        }
    }
    // The XML is written in pieces: the Tracks dict first, then one Playlists entry per pass of
    // the loop below, which also writes that playlist's M3U, XSPF and PLS files into the folders
    // made just before it.
    QFile xml(root + QStringLiteral("/Library.xml"));
    xml.open(QIODevice::WriteOnly);
    xml.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Tracks</key><dict>");
    xml.write(xmlTracks.join(QString()).toUtf8());
    xml.write("</dict><key>Playlists</key><array>");
    for (const char* folder : {"/playlists", "/playlists-xspf", "/playlists-pls"}) {
        QDir().mkpath(root + QLatin1String(folder));
    }
    for (int list = 0; list < kPlaylists; ++list) {
        xml.write(QStringLiteral("<dict><key>Name</key><string>Playlist %1</string><key>Playlist Items</key><array>")
                      .arg(list)
                      .toUtf8());
        xml.write(members[list].join(QString()).toUtf8());
        xml.write("</array></dict>");
        QFile playlist(QStringLiteral("%1/playlists/Playlist %2.m3u8").arg(root).arg(list));
        playlist.open(QIODevice::WriteOnly);
        playlist.write(("#EXTM3U\n" + m3u[list].join(QLatin1Char('\n')) + "\n").toUtf8());
        QFile xspfFile(QStringLiteral("%1/playlists-xspf/Playlist %2.xspf").arg(root).arg(list));
        xspfFile.open(QIODevice::WriteOnly);
        xspfFile.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                        "xmlns=\"http://xspf.org/ns/0/\"><trackList>\n" +
                        xspf[list].join(QLatin1Char('\n')) + "\n</trackList></playlist>\n")
                           .toUtf8());
        QFile plsFile(QStringLiteral("%1/playlists-pls/Playlist %2.pls").arg(root).arg(list));
        plsFile.open(QIODevice::WriteOnly);
        // NumberOfEntries is the entry count of this playlist, matching the last FileN index.
        plsFile.write(QStringLiteral("[playlist]\n%1\nNumberOfEntries=%2\nVersion=2\n")
                          .arg(pls[list].join(QLatin1Char('\n')))
                          .arg(pls[list].size())
                          .toUtf8());
    }
    xml.write("</array></dict></plist>");
    writeStrawberry(root + QStringLiteral("/strawberry.db"), urls, titles, artists, albums,
                    trackLists);

    // The Rhythmbox source is a folder holding the song database and a playlists file whose static
    // playlists list the tracks' URLs.
    QDir().mkpath(root + QStringLiteral("/rhythmbox"));
    QFile database(root + QStringLiteral("/rhythmbox/rhythmdb.xml"));
    database.open(QIODevice::WriteOnly);
    database.write("<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n");
    database.write(rhythmdb.join(QString()).toUtf8());
    database.write("</rhythmdb>\n");
    QFile playlists(root + QStringLiteral("/rhythmbox/playlists.xml"));
    playlists.open(QIODevice::WriteOnly);
    playlists.write("<?xml version=\"1.0\"?>\n<rhythmdb-playlists>\n");
    for (int list = 0; list < kPlaylists; ++list) {
        playlists.write(QStringLiteral("<playlist name=\"Playlist %1\" show-browser=\"true\" "
                                       "browser-position=\"180\" search-type=\"search-match\" "
                                       "type=\"static\">")
                            .arg(list)
                            .toUtf8());
        playlists.write(rhythmboxMembers[list].join(QString()).toUtf8());
        playlists.write("</playlist>\n");
    }
    playlists.write("</rhythmdb-playlists>\n");
}

// seconds is wall time, peakMiB is how far the peak resident size rose above the resident size at
// the start, and count is what the work returned.
struct Figure {
    double seconds;
    long peakMiB;
    qsizetype count;
};

// malloc_trim(0) returns free heap to the system. Writing "5" to clear_refs resets the kernel's
// peak resident size (VmHWM) to the current one, so VmHWM afterwards minus VmRSS before is the
// work's own rise. Example: 102,400 kB before and 153,600 kB peak give 50 MiB. The division
// truncates.
template <typename Work>
Figure measure(Work work) {
    // Hand freed memory back first, so that the figure is this work's own.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const qsizetype count = work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, (statusKiB("VmHWM:") - before) / 1024, count};
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QGuiApplication, and so QImage and QPainter, run without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The folder name carries the process id, so runs at the same time do not share files.
    const QString root = QDir::tempPath() + QStringLiteral("/quillory-library-bench-%1").arg(getpid());
    // Temporary files of the code being measured land under root/tmp, created just below, and are
    // removed with root at the end.
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toLocal8Bit());
    // The exported art goes to the private cache folder: the bench's own, not the user's.
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    QDir().mkpath(root + QStringLiteral("/tmp"));
    const auto generating = std::chrono::steady_clock::now();
    generate(root);
    std::printf("generated %d tracks in %d albums, %d playlists, in %.1f s\n", kTracks, kAlbums,
                kPlaylists,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generating).count());

    // All 20 playlist names, the set whose tracks getMusicMediaFiles is asked for.
    QStringList names;
    for (int list = 0; list < kPlaylists; ++list) names << QStringLiteral("Playlist %1").arg(list);
    bool ok = true;
    std::printf("%-10s %-20s %10s %10s %10s\n", "source", "operation", "seconds", "peak MiB", "results");
    const struct {
        QString path;
        const char* label;
    } sources[] = {{QStringLiteral("Library.xml"), "XML"},
                   {QStringLiteral("playlists"), "M3U"},
                   {QStringLiteral("playlists-xspf"), "XSPF"},
                   {QStringLiteral("playlists-pls"), "PLS"},
                   {QStringLiteral("strawberry.db"), "Strawberry"},
                   {QStringLiteral("rhythmbox"), "Rhythmbox"}};
    // Each measurement opens the library afresh, so the cost of opening is counted in both
    // figures.
    for (const auto& each : sources) {
        const QString& source = each.path;
        const char* label = each.label;
        const Figure list = measure([&] {
            const auto library = MusicLibrary::open(root + QLatin1Char('/') + source);
            return MusicProvider::getPlaylistNames(library.get()).size();
        });
        const Figure tracks = measure([&] {
            const auto library = MusicLibrary::open(root + QLatin1Char('/') + source);
            // A failed read becomes an empty list, so its count of 0 misses the target.
            return MusicProvider::getMusicMediaFiles(library.get(), names)
                .value_or(QList<LibraryTrack>())
                .size();
        });
        std::printf("%-10s %-20s %10.2f %10ld %10lld\n", label, "getPlaylistNames", list.seconds,
                    list.peakMiB, static_cast<long long>(list.count));
        std::printf("%-10s %-20s %10.2f %10ld %10lld\n", label, "getMusicMediaFiles", tracks.seconds,
                    tracks.peakMiB, static_cast<long long>(tracks.count));
        // Only getMusicMediaFiles is judged, for every source. Its count must be exactly 10,000
        // although the playlists hold 11,000 entries, so a track in two playlists has to be
        // counted once for the targets to be met.
        ok = ok && tracks.seconds < 5.0 && tracks.peakMiB < 200 && tracks.count == kTracks;
    }
    std::printf("targets (getMusicMediaFiles over 10,000 tracks under 5 s and 200 MiB): %s\n",
                ok ? "met" : "MISSED");
    // The generated files are removed whether or not the targets were met.
    QDir(root).removeRecursively();
    return ok ? 0 : 1;
}
