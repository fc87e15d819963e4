/*
 * Tests how playlist and library locations become local file paths, and how the library folder is
 * found. LibraryLocation::fromUrl decodes file URLs whose host is empty or localhost, and resolves
 * relative entries against a base folder. localEntry picks an existing spelling of an entry and
 * keeps a missing file under its written name. MusicLibrary::open finds tracks of a library
 * exported on another computer through a given music folder. LibraryLocator::locate picks a
 * playlist folder from the user's choice or from usual places, and the test writes into the real
 * home folder and settings before removing them again.
 */
#include "library/LibraryLocation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QUrl>
#include <filesystem>

#include "library/LibraryLocator.h"
#include "library/MusicLibrary.h"
#include "library/MusicProvider.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// Turns the std::string paths that TempDir returns into QString for comparison.
QString text(const std::string& path) {
    return QString::fromStdString(path);
}

// Each case gives a URL, the base folder for relative entries and the expected path. An empty path
// means the entry is refused: a remote host, a non-file scheme, a relative entry with no base, or
// an empty URL. For example "../x%25.mp3" on "/base/lists" decodes %25 to '%' and collapses "..",
// giving "/base/x%.mp3".
TEST(LibraryLocationTest, UrlsAsLocalPaths) {
    const struct {
        const char* url;
        const char* base;
        const char* path;
    } cases[] = {
        {"file:///a%20b/c%C3%A9.mp3", "", "/a b/cé.mp3"},
        // Older iTunes on macOS and iTunes on Windows name this machine "localhost".
        {"file://localhost/a%20b/c.mp3", "", "/a b/c.mp3"},
        {"FILE://LocalHost/x.mp3", "", "/x.mp3"},
        {"file:///raw space/é.mp3", "", "/raw space/é.mp3"},
        {"file://nas.local/x.mp3", "", ""},
        {"http://radio.example/stream.mp3", "", ""},
        {"sub/c%C3%A9.mp3", "/base", "/base/sub/cé.mp3"},
        {"../x%25.mp3", "/base/lists", "/base/x%.mp3"},
        {"sub/c.mp3", "", ""},
        {"", "/base", ""},
    };
    for (const auto& c : cases) {
        // fromUtf8 on both sides makes "é" in the literals one character, so it compares with the
        // decoded %C3%A9.
        EXPECT_EQ(LibraryLocation::fromUrl(QString::fromUtf8(c.url), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.path))
            << c.url;
    }
}

// The existence of a file only chooses between spellings of its name: a file that is not there
// (a music drive not mounted) keeps the name as written, so that the sync can tell it apart
// from a track no playlist wants.
TEST(LibraryLocationTest, EntriesPreferExistingSpellingsAndKeepMissingFiles) {
    TempDir dir;
    const QString root = text(dir.path().string());
    const QString track = text(dir.write("Artist/Album/01 Track.mp3", "x"));
    // A Linux file name may hold a backslash: as written, it is found first.
    const QString odd = text(dir.write("lists/a\\b.mp3", "x"));
    dir.write("lists/a/b.mp3", "x");
    const QString lists = root + QStringLiteral("/lists");
    // A found value of nullopt means the entry is refused: a folder such as "../Artist", a stream,
    // another host, or an empty entry.
    const struct {
        QString entry;
        std::optional<QString> found;
    } cases[] = {
        {QStringLiteral("..\\Artist\\Album\\01 Track.mp3"), track},
        {QStringLiteral("../Artist/Album/01 Track.mp3"), track},
        {track, track},
        {QStringLiteral("file://localhost") + QUrl::fromLocalFile(track).path(QUrl::FullyEncoded),
         track},
        {QStringLiteral("file://LOCALHOST") + QUrl::fromLocalFile(track)
                                                  .path(QUrl::FullyEncoded)
                                                  .replace(QLatin1Char('/'), QLatin1Char('\\')),
         track},
        {QStringLiteral("a\\b.mp3"), odd},
        {QStringLiteral("..\\Artist\\Album\\02 Missing.mp3"),
         lists + QStringLiteral("/..\\Artist\\Album\\02 Missing.mp3")},
        {QStringLiteral("/media/drive/Album/03 Song.mp3"),
         QStringLiteral("/media/drive/Album/03 Song.mp3")},
        {QStringLiteral("file:///media/drive/Caf%C3%A9.mp3"),
         QStringLiteral("/media/drive/Café.mp3")},
        {QStringLiteral("..\\Artist"), std::nullopt},
        {QStringLiteral("../Artist"), std::nullopt},
        {QStringLiteral("http://radio.example/stream.mp3"), std::nullopt},
        {QStringLiteral("file://nas.local/x.mp3"), std::nullopt},
        {QString(), std::nullopt},
    };
    // Entries resolve against the lists folder. A missing file comes back as lists + "/" + the
    // entry untouched, backslashes included, as in the "02 Missing.mp3" case.
    for (const auto& c : cases) {
        EXPECT_EQ(LibraryLocation::localEntry(c.entry, lists), c.found) << c.entry.toStdString();
    }
}

// An iTunes library exported on Windows, its music copied beside it (or elsewhere).
TEST(LibraryLocationTest, LibraryMovedFromAnotherComputerFindsTracksUnderTheMusicFolder) {
    TempDir dir;
    const QString root = text(dir.path().string());
    const QString beside = text(dir.write("export/Music/Artïst/Album/01 Song.mp3", "x"));
    const QString elsewhere = text(dir.write("disk/Music/Artïst/Album/01 Song.mp3", "x"));
    // The track's location spells the drive and user in lower case while the Music Folder uses
    // capitals. Its part below the music folder, "Music/Artïst/Album/01 Song.mp3", is looked up
    // elsewhere.
    const char* xml =
        "<plist><dict>"
        "<key>Music Folder</key>"
        "<string>file://localhost/C:/Users/Name/Music/iTunes/iTunes%20Media/</string>"
        "<key>Tracks</key><dict>"
        "<key>1</key><dict><key>Location</key><string>file://localhost/c:/users/name/Music/"
        "iTunes/iTunes%20Media/Music/Art%C3%AFst/Album/01%20Song.mp3</string></dict>"
        "<key>2</key><dict><key>Location</key><string>file://localhost/D:/Other/02%20Song.mp3"
        "</string></dict>"
        "</dict><key>Playlists</key><array>"
        "<dict><key>Name</key><string>Mix</string><key>Playlist Items</key><array>"
        "<dict><key>Track ID</key><integer>1</integer></dict>"
        "<dict><key>Track ID</key><integer>2</integer></dict></array></dict>"
        "</array></dict></plist>";
    const QString library = text(dir.write("export/Library.xml", xml));
    const struct {
        QString musicFolder;
        QString found;
    } cases[] = {
        {QString(), beside},
        {root + QStringLiteral("/disk"), elsewhere},
        {root + QStringLiteral("/disk/"), elsewhere},
        // Found nowhere (the drive not mounted): where the library says it is.
        {root + QStringLiteral("/unmounted"),
         QStringLiteral("/c:/users/name/Music/iTunes/iTunes Media/Music/Artïst/Album/01 Song.mp3")},
    };
    for (const auto& c : cases) {
        QString error;
        // error receives the reason when open fails, and is printed by the assertion.
        const auto opened = MusicLibrary::open(library, error, c.musicFolder);
        ASSERT_TRUE(opened) << error.toStdString();
        EXPECT_EQ(opened->kind(), QStringLiteral("iTunes library"));
        const std::vector<LibraryPlaylist> playlists = opened->allPlaylists();
        ASSERT_EQ(playlists.size(), 1u);
        ASSERT_EQ(playlists[0].items.size(), 2u);
        // In the unmounted case the location is the decoded URL path, drive letter and all, behind
        // a leading slash.
        EXPECT_EQ(playlists[0].items[0].location, c.found) << c.musicFolder.toStdString();
        // A track outside the old music folder has nowhere else to be looked for.
        EXPECT_EQ(playlists[0].items[1].location, QStringLiteral("/D:/Other/02 Song.mp3"));
    }
}

TEST(LibraryLocatorTest, TheFirstUsualPlaceWithPlaylistsWins) {
    // Clears any stored choice so that locate only looks at the usual places.
    QSettings().remove(QLatin1String(LibraryLocator::kSettingsKey));
    const QString home = QDir::homePath();
    const QString empty = home + QStringLiteral("/Music/Playlists");
    const QString mpd = home + QStringLiteral("/.mpd/playlists");
    QDir().mkpath(empty);
    QDir().mkpath(mpd);
    // With neither folder holding a playlist, the expected answer is Music/Playlists.
    EXPECT_EQ(LibraryLocator::locate(), empty);
    // An empty Mix.m3u is enough to make .mpd/playlists hold a playlist.
    QFile list(mpd + QStringLiteral("/Mix.m3u"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.close();
    EXPECT_EQ(LibraryLocator::locate(), mpd);
    // What the user chose comes before any usual place.
    LibraryLocator::choose(empty);
    EXPECT_EQ(LibraryLocator::locate(), empty);
    // Removes the setting and both folders so that later runs start with none of them.
    QSettings().remove(QLatin1String(LibraryLocator::kSettingsKey));
    QDir(home + QStringLiteral("/Music")).removeRecursively();
    QDir(home + QStringLiteral("/.mpd")).removeRecursively();
}

}  // namespace
