/*
 * Tests MusicProvider on a sample library opened as an iTunes XML file or as a folder of
 * playlists. It checks playlist names and the one LibraryTrack record per file, with artist,
 * album, file name, size, exported art and the playlists holding it. It checks the art copied into
 * a private cache folder as baseline JPEGs, and records for files that are missing, using a
 * track-info cache file. TrackFile's tag and picture reading and file-name sanitizing are tested
 * too. The fixture points XDG_CACHE_HOME at its own temp folder, so artFolder() resolves to
 * temp/cache/quillory, and summary flattens records into comparable lines.
 */
#include "library/MusicProvider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <taglib/flacfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QUrl>

#include "library/MusicLibrary.h"
#include "library/TrackFile.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// Path of the sample library, taken from the QUILLORY_SAMPLE_LIBRARY macro. kMusic ends in '/' so
// that relative file names append directly.
const QString kSample = QStringLiteral(QUILLORY_SAMPLE_LIBRARY);
const QString kMusic = kSample + QStringLiteral("/music/");

// Each test writes its art into a cache folder of its own.
class MusicProviderTest : public testing::Test {
  protected:
    // temp is declared before previous, so it is already constructed when the body calls
    // temp.file. The old value is saved for the destructor to restore.
    MusicProviderTest() : previous(qgetenv("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(temp.file("cache")));
    }
    ~MusicProviderTest() override { qputenv("XDG_CACHE_HOME", previous); }

    // "artist|album|filename|size|art name|playlists" per record.
    static QStringList summary(const QList<LibraryTrack>& records) {
        // The size is printed as a number and the art as a file name only. A record with no art
        // leaves the fifth field empty, e.g. "unknown|Field Recordings|Untitled
        // Hum.ogg|1234||Focus: Deep Work".
        QStringList lines;
        for (const LibraryTrack& r : records) {
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(r.artist, r.album, r.filename)
                         .arg(r.size)
                         .arg(QFileInfo(r.sourceArt).fileName(),
                              r.playLists.join(QLatin1Char(',')));
        }
        return lines;
    }

    TempDir temp;
    QByteArray previous;
};

// Listed in the order the sample Library.xml holds its playlists, which getPlaylistNames is
// expected to return.
const QStringList kAll{QStringLiteral("Morning Mix"), QStringLiteral("Focus: Deep Work"),
                       QStringLiteral("Café Nights")};

TEST_F(MusicProviderTest, XmlLibraryNamesAndRecords) {
    const auto library = MusicLibrary::open(kSample + QStringLiteral("/Library.xml"));
    ASSERT_TRUE(library);
    EXPECT_EQ(MusicProvider::getPlaylistNames(library.get()), kAll);

    // Records follow the order files first appear across the asked playlists. "01 Dusk's
    // Opening.ogg" is only in the last playlist, Café Nights, so it comes last.
    const auto records = MusicProvider::getMusicMediaFiles(library.get(), kAll);
    ASSERT_TRUE(records);
    const QString nl = QStringLiteral("Northern Lights-Aurora Tones-artfile.jpg");
    // Art names are album-artist-artfile.jpg after sanitizing. "Dusk: Live/Unplugged" becomes
    // "Dusk_ Live_Unplugged" because ':' and '/' turn into '_'.
    const QString dusk = QStringLiteral("Dusk_ Live_Unplugged-Day_Night Ensemble-artfile.jpg");
    const QString k = QStringLiteral("Kyrrð-Sigrún Ó-artfile.jpg");
    // Sizes are read from disk. The folders ("Day-Night Ensemble/Dusk - Live") differ from the
    // expected artist and album, which come from tags and the library, not from the path.
    const auto size = [](const QString& file) { return QFileInfo(kMusic + file).size(); };
    EXPECT_EQ(
        summary(*records),
        (QStringList{
            QStringLiteral(
                "Aurora Tones|Northern Lights|01 First Light.mp3|%1|%2|Morning Mix,Café Nights")
                .arg(size("Aurora Tones/Northern Lights/01 First Light.mp3"))
                .arg(nl),
            QStringLiteral(
                "Aurora Tones|Northern Lights|02 Rock'n'Roll: Take 1.mp3|%1|%2|Morning Mix")
                .arg(size("Aurora Tones/Northern Lights/02 Rock'n'Roll: Take 1.mp3"))
                .arg(nl),
            QStringLiteral("Day/Night Ensemble|Dusk: Live/Unplugged|02 Evening "
                           "[Reprise].opus|%1|%2|Morning Mix,Café Nights")
                .arg(size("Day-Night Ensemble/Dusk - Live/02 Evening [Reprise].opus"))
                .arg(dusk),
            QStringLiteral("Sigrún Ó|Kyrrð|01 Þögn.flac|%1|%2|Focus: Deep Work,Café Nights")
                .arg(size("Sigrún Ó/Kyrrð/01 Þögn.flac"))
                .arg(k),
            QStringLiteral("Sigrún Ó|Kyrrð|02 Über the Fjord.flac|%1|%2|Focus: Deep Work")
                .arg(size("Sigrún Ó/Kyrrð/02 Über the Fjord.flac"))
                .arg(k),
            QStringLiteral("unknown|Field Recordings|Untitled Hum.ogg|%1||Focus: Deep Work")
                .arg(size("Unknown Artist/Untitled Hum.ogg")),
            QStringLiteral(
                "Day/Night Ensemble|Dusk: Live/Unplugged|01 Dusk's Opening.ogg|%1|%2|Café Nights")
                .arg(size("Day-Night Ensemble/Dusk - Live/01 Dusk's Opening.ogg"))
                .arg(dusk),
        }));
    // sourceFile is the full path of the track in the sample music folder.
    EXPECT_EQ((*records)[0].sourceFile,
              kMusic + QStringLiteral("Aurora Tones/Northern Lights/01 First Light.mp3"));

    // Every art file is a JPEG that decodes: the embedded JPEG as stored, the embedded PNG
    // converted, the folder's cover.jpg as it is.
    for (const QString& name : {nl, dusk, k}) {
        // All three exported pictures are expected to decode at 64 pixels wide.
        QFile art(MusicProvider::artFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(art.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = art.readAll();
        // Checks the JPEG start-of-image bytes before decoding.
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << name.toStdString();
        QImage image;
        EXPECT_TRUE(image.loadFromData(bytes, "JPEG")) << name.toStdString();
        EXPECT_EQ(image.width(), 64);
    }
    // The Dusk tracks have no embedded picture, so their art comes from the folder's cover.jpg and
    // must match it byte for byte.
    QFile cover(kMusic + QStringLiteral("Day-Night Ensemble/Dusk - Live/cover.jpg"));
    cover.open(QIODevice::ReadOnly);
    QFile exported(MusicProvider::artFolder() + QLatin1Char('/') + dusk);
    exported.open(QIODevice::ReadOnly);
    EXPECT_EQ(exported.readAll(), cover.readAll());
}

TEST_F(MusicProviderTest, ArtFolderIsPrivateAndLinksInItAreNotFollowed) {
    // The art folder lies under the XDG_CACHE_HOME set by the fixture.
    const QString folder = MusicProvider::artFolder();
    EXPECT_EQ(folder, QString::fromStdString(temp.file("cache/quillory")));
    const auto library = MusicLibrary::open(kSample + QStringLiteral("/Library.xml"));
    ASSERT_TRUE(library);
    const QString art = QStringLiteral("Northern Lights-Aurora Tones-artfile.jpg");
    // lstat reads a link's own mode rather than its target's; masking with 07777 keeps only the
    // permission bits.
    const auto mode = [](const QString& path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    // Made when missing, 0700; left wider by someone, narrowed again; a link planted under an
    // art file's name is replaced by the art, and its target stays as it was.
    const std::string victim = temp.write("victim.txt", "precious");
    // The cases run in order and build on each other. The first sync creates the folder, the
    // second starts with it widened to 0777, and the third replaces the art file with a link to
    // the victim.
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"missing", [] {}},
        {"too open", [&] { ::chmod(QFile::encodeName(folder).constData(), 0777); }},
        {"a planted link",
         [&] {
             // The art file from the earlier case is removed first so that a link can take its
             // name.
             QFile::remove(folder + QLatin1Char('/') + art);
             ASSERT_TRUE(
                 QFile::link(QString::fromStdString(victim), folder + QLatin1Char('/') + art));
         }},
    };
    for (const auto& c : cases) {
        c.before();
        const auto records =
            MusicProvider::getMusicMediaFiles(library.get(), {QStringLiteral("Morning Mix")});
        ASSERT_TRUE(records) << c.what;
        // The folder is 0700 after each sync, including after the chmod to 0777.
        EXPECT_EQ(mode(folder), 0700u) << c.what;
        EXPECT_EQ(records->front().sourceArt, folder + QLatin1Char('/') + art) << c.what;
        EXPECT_FALSE(QFileInfo(records->front().sourceArt).isSymLink()) << c.what;
        // The art file is expected to be a regular file with mode 0600, not the planted link.
        EXPECT_EQ(mode(records->front().sourceArt), 0600u) << c.what;
        EXPECT_EQ(testsupport::readFile(victim), "precious") << c.what;
    }

    // The folder itself a link (to a folder someone else chose): not used; no art is written.
    QDir(folder).removeRecursively();
    std::filesystem::create_directories(temp.file("elsewhere"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(temp.file("elsewhere")), folder));
    const auto records =
        MusicProvider::getMusicMediaFiles(library.get(), {QStringLiteral("Morning Mix")});
    ASSERT_TRUE(records);
    // Records are still returned, but with no art path, and nothing lands in the link's target.
    EXPECT_EQ(records->front().sourceArt, QString());
    EXPECT_TRUE(std::filesystem::is_empty(temp.file("elsewhere")));
}

TEST_F(MusicProviderTest, M3uFolderGivesTheSameTracks) {
    // Opening a folder reads the playlist files in it, one playlist per file.
    const auto library = MusicLibrary::open(kSample + QStringLiteral("/playlists"));
    ASSERT_TRUE(library);
    // File-name order.
    EXPECT_EQ(MusicProvider::getPlaylistNames(library.get()),
              (QStringList{QStringLiteral("Café Nights"), QStringLiteral("Focus: Deep Work"),
                           QStringLiteral("Morning Mix")}));
    const auto fromM3u = MusicProvider::getMusicMediaFiles(library.get(), kAll);
    const auto xml = MusicLibrary::open(kSample + QStringLiteral("/Library.xml"));
    const auto fromXml = MusicProvider::getMusicMediaFiles(xml.get(), kAll);
    ASSERT_TRUE(fromM3u && fromXml);
    // Tags give what the XML gives; only the order of playlists (and so of records) differs.
    QStringList a = summary(*fromM3u), b = summary(*fromXml);
    // Sections 0 to 4 keep artist|album|filename|size|art and drop the playlists field, and
    // sorting removes the difference in record order.
    for (QString& line : a) line = line.section(QLatin1Char('|'), 0, 4);
    for (QString& line : b) line = line.section(QLatin1Char('|'), 0, 4);
    a.sort();
    b.sort();
    EXPECT_EQ(a, b);
    // Asked in kAll order, playLists still follows the library's own order, file-name order here,
    // so Café Nights comes first.
    EXPECT_EQ(fromM3u->front().playLists,
              (QStringList{QStringLiteral("Café Nights"), QStringLiteral("Morning Mix")}));
}

TEST_F(MusicProviderTest, LibrariesThatCannotBeOpened) {
    // Broken.xml is a cut-off plist, Other.xml is well-formed but not a plist, and the folder does
    // not exist.
    const std::string broken = temp.write("Broken.xml", "<plist><dict><key>Tracks</key><dict>");
    const std::string notLibrary = temp.write("Other.xml", "<html><body/></html>");
    for (const QString& path : {QString::fromStdString(broken), QString::fromStdString(notLibrary),
                                QString::fromStdString(temp.file("no-such-folder"))}) {
        const auto library = MusicLibrary::open(path);
        EXPECT_FALSE(library) << path.toStdString();
        // Given the null library, names are empty and getMusicMediaFiles returns no value rather
        // than an empty list.
        EXPECT_TRUE(MusicProvider::getPlaylistNames(library.get()).isEmpty());
        EXPECT_FALSE(MusicProvider::getMusicMediaFiles(library.get(), kAll).has_value());
    }
}

// One record per file, and each playlist's entries in its own order with its repeats, for the
// names in the order asked.
TEST_F(MusicProviderTest, OneRecordPerFileAndEachPlaylistInOrderWithRepeats) {
    const QString track =
        kMusic + QStringLiteral("Aurora Tones/Northern Lights/01 First Light.mp3");
    const QString other = kMusic + QStringLiteral("Sigrún Ó/Kyrrð/01 Þögn.flac");
    const QString gone = QString::fromStdString(temp.file("gone.mp3"));
    // A.m3u holds repeats, a file that does not exist and a stream. B.m3u and b.m3u8 differ in
    // case and extension and become two playlists.
    temp.write("lists/A.m3u", (track + "\n" + other + "\n" + track + "\n" + gone +
                               "\nhttp://radio.example/stream\n" + other + "\n")
                                  .toStdString());
    temp.write("lists/B.m3u", (other + "\n" + track + "\n").toStdString());
    temp.write("lists/b.m3u8", (track + "\n").toStdString());
    const auto library = MusicLibrary::open(QString::fromStdString(temp.file("lists")));
    ASSERT_TRUE(library);
    QList<QStringList> entries;
    // No cache file is given. entries receives one list of paths per asked name.
    const auto records = MusicProvider::getMusicMediaFiles(
        library.get(), {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("B")}, QString(),
        &entries);
    ASSERT_TRUE(records);
    // Three records: track, other and the missing gone.mp3; the stream gets none.
    ASSERT_EQ(records->size(), 3);
    // playLists follows the library's order (A, B, b), not the asked order (b, A, B).
    EXPECT_EQ(records->front().playLists,
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("b")}));
    // entries follows the asked order. Each list keeps the playlist's order and repeats and the
    // missing file, but drops the stream.
    EXPECT_EQ(entries,
              (QList<QStringList>{{track}, {track, other, track, gone, other}, {other, track}}));
    // An unknown name gives no records, and entries still holds one empty list for it.
    EXPECT_TRUE(MusicProvider::getMusicMediaFiles(library.get(), {QStringLiteral("none")},
                                                  QString(), &entries)
                    ->isEmpty());
    EXPECT_EQ(entries, QList<QStringList>{{}});
}

// The music drive is not mounted: its tracks keep their records, named from the library, else
// from what an earlier sync read from the file, else "unknown"; no size, no art.
TEST_F(MusicProviderTest, MissingFilesKeepTheirRecords) {
    // Only the tagged copy exists on the drive; Listed.mp3 and Never Read.mp3 never exist.
    // Named.xspf gives Listed.mp3 an artist and album of its own.
    const QString drive = QString::fromStdString(temp.file("drive"));
    const QString tagged = drive + QStringLiteral("/First Light.mp3");
    QDir().mkpath(drive);
    ASSERT_TRUE(QFile::copy(
        kMusic + QStringLiteral("Aurora Tones/Northern Lights/01 First Light.mp3"), tagged));
    const QString listed = drive + QStringLiteral("/Listed.mp3");
    const QString never = drive + QStringLiteral("/Never Read.mp3");
    temp.write("lists/Mix.m3u", (tagged + "\n" + never + "\n").toStdString());
    temp.write("lists/Named.xspf",
               ("<playlist><trackList><track><location>" +
                QUrl::fromLocalFile(listed).toString(QUrl::FullyEncoded) +
                "</location><creator>Listed Artist</creator><album>Listed Album</album></track>"
                "</trackList></playlist>")
                   .toStdString());
    const auto library = MusicLibrary::open(QString::fromStdString(temp.file("lists")));
    ASSERT_TRUE(library);
    // The track-info cache file is written by the mounted sync and read by the unmounted one.
    const QString cacheFile = QString::fromStdString(temp.file("track-info.s3db"));
    const QStringList names{QStringLiteral("Mix"), QStringLiteral("Named")};
    const auto mounted = MusicProvider::getMusicMediaFiles(library.get(), names, cacheFile);
    ASSERT_TRUE(mounted);
    // The file name is the one on disk ("First Light.mp3"), not the track number plus title.
    EXPECT_EQ(summary(*mounted).front(),
              QStringLiteral("Aurora Tones|Northern Lights|First Light.mp3|%1|"
                             "Northern Lights-Aurora Tones-artfile.jpg|Mix")
                  .arg(QFileInfo(tagged).size()));

    // Takes the drive away to act as an unmounted disk.
    ASSERT_TRUE(QDir(drive).removeRecursively());
    QList<QStringList> entries;
    const auto unmounted =
        MusicProvider::getMusicMediaFiles(library.get(), names, cacheFile, &entries);
    ASSERT_TRUE(unmounted);
    // The tagged track keeps its artist and album from the cache, Never Read.mp3 falls back to
    // "unknown", and Listed.mp3 takes the XSPF's values. All have size 0 and no art.
    EXPECT_EQ(summary(*unmounted),
              (QStringList{QStringLiteral("Aurora Tones|Northern Lights|First Light.mp3|0||Mix"),
                           QStringLiteral("unknown|unknown|Never Read.mp3|0||Mix"),
                           QStringLiteral("Listed Artist|Listed Album|Listed.mp3|0||Named")}));
    EXPECT_EQ(entries, (QList<QStringList>{{tagged, never}, {listed}}));
    for (const LibraryTrack& record : *unmounted) {
        // sourceFile stays the path as written under the removed drive.
        EXPECT_TRUE(record.sourceFile.startsWith(drive + QLatin1Char('/')));
    }
}

TEST_F(MusicProviderTest, SamePlaylistNameTwiceContributesBoth) {
    const QString first = kMusic + QStringLiteral("Sigrún Ó/Kyrrð/01 Þögn.flac");
    const QString second = kMusic + QStringLiteral("Unknown Artist/Untitled Hum.ogg");
    // Track 1 has only a Name, track 2 an empty Artist and an Album of "Override", and track 3 is
    // a stream. Both playlists are named "Twin".
    const QString xml =
        QStringLiteral(
            "<plist><dict><key>Tracks</key><dict>"
            "<key>1</key><dict><key>Name</key><string>x</string><key>Location</key><string>%1</"
            "string></dict>"
            "<key>2</key><dict><key>Artist</key><string></string><key>Album</key><string>Override</"
            "string>"
            "<key>Location</key><string>%2</string></dict>"
            "<key>3</key><dict><key>Name</key><string>a stream</string>"
            "<key>Location</key><string>http://radio.example/stream</string></dict>"
            "</dict><key>Playlists</key><array>"
            "<dict><key>Name</key><string>Twin</string><key>Playlist Items</key><array>"
            "<dict><key>Track ID</key><integer>1</integer></dict>"
            "<dict><key>Track ID</key><integer>3</integer></dict></array></dict>"
            "<dict><key>Name</key><string>Twin</string><key>Playlist Items</key><array>"
            "<dict><key>Track ID</key><integer>2</integer></dict></array></dict>"
            "</array></dict></plist>")
            .arg(QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded),
                 QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded));
    const auto library =
        MusicLibrary::open(QString::fromStdString(temp.write("L.xml", xml.toStdString())));
    ASSERT_TRUE(library);
    EXPECT_EQ(MusicProvider::getPlaylistNames(library.get()),
              (QStringList{QStringLiteral("Twin"), QStringLiteral("Twin")}));
    // Asking for "Twin" once gathers the items of both playlists of that name.
    const auto records = MusicProvider::getMusicMediaFiles(library.get(), {QStringLiteral("Twin")});
    ASSERT_TRUE(records);
    // The stream has no local file and is left out; the XML's album wins over the tag, an empty
    // artist falls back to the file's tag (none here), then "unknown".
    EXPECT_EQ(summary(*records),
              (QStringList{
                  QStringLiteral("Sigrún Ó|Kyrrð|01 Þögn.flac|%1|Kyrrð-Sigrún Ó-artfile.jpg|Twin")
                      .arg(QFileInfo(first).size()),
                  QStringLiteral("unknown|Override|Untitled Hum.ogg|%1||Twin")
                      .arg(QFileInfo(second).size())}));
}

TEST(MusicProviderNamesTest, SanitizesTenCharacters) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("A/B:C-D-artfile.jpg"), QStringLiteral("A_B_C-D-artfile.jpg")},
        {QStringLiteral("/\\?%*|\"<>:"), QStringLiteral("__________")},
        {QStringLiteral("It's a [mix] + more.jpg"), QStringLiteral("It's a [mix] + more.jpg")},
        {QStringLiteral(" spaced  out "), QStringLiteral(" spaced  out ")},
    };
    for (const auto& c : cases) EXPECT_EQ(MusicProvider::_sanitizeFileNameString(c.in), c.out);
}

// Each case gives a file under kMusic, its expected tags and whether it has a picture. The Dusk
// files report none, though their folder holds cover.jpg.
TEST(TrackFileTest, ReadsTagsAndPicturesOfEachFormat) {
    const struct {
        QString file, title, artist, album;
        bool picture;
    } cases[] = {
        {QStringLiteral("Aurora Tones/Northern Lights/01 First Light.mp3"),
         QStringLiteral("First Light"), QStringLiteral("Aurora Tones"),
         QStringLiteral("Northern Lights"), true},
        {QStringLiteral("Sigrún Ó/Kyrrð/02 Über the Fjord.flac"), QStringLiteral("Über the Fjord"),
         QStringLiteral("Sigrún Ó"), QStringLiteral("Kyrrð"), true},
        {QStringLiteral("Day-Night Ensemble/Dusk - Live/01 Dusk's Opening.ogg"),
         QStringLiteral("Dusk's Opening"), QStringLiteral("Day/Night Ensemble"),
         QStringLiteral("Dusk: Live/Unplugged"), false},
        {QStringLiteral("Day-Night Ensemble/Dusk - Live/02 Evening [Reprise].opus"),
         QStringLiteral("Evening [Reprise]"), QStringLiteral("Day/Night Ensemble"),
         QStringLiteral("Dusk: Live/Unplugged"), false},
        {QStringLiteral("Unknown Artist/Untitled Hum.ogg"), QStringLiteral("Untitled Hum"),
         QString(), QStringLiteral("Field Recordings"), false},
    };
    for (const auto& c : cases) {
        TrackFile file(kMusic + c.file);
        EXPECT_EQ(file.title(), c.title) << c.file.toStdString();
        EXPECT_EQ(file.artist(), c.artist) << c.file.toStdString();
        EXPECT_EQ(file.album(), c.album) << c.file.toStdString();
        EXPECT_EQ(!file.picture().isEmpty(), c.picture) << c.file.toStdString();
    }
    // A file that is not audio gives empty tags and no picture instead of failing.
    TrackFile notAudio(kSample + QStringLiteral("/Library.xml"));
    EXPECT_EQ(notAudio.artist(), QString());
    EXPECT_TRUE(notAudio.picture().isEmpty());
}

// 5 GiB of zeros named .mp3 (sparse: no disk is used) has no tags, and asking for them does
// not read the file through: without the check TagLib would, and this test would time out.
TEST(TrackFileTest, AHugeFileOfZerosIsNoAudio) {
    TempDir temp;
    for (const char* name : {"zeros.mp3", "zeros.flac", "zeros.m4a", "zeros.ogg"}) {
        QFile huge(QString::fromStdString(temp.file(name)));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // qint64{5} << 30 is 5 × 1073741824 = 5368709120 bytes. Shifting a plain int by 30 would
        // overflow.
        ASSERT_TRUE(huge.resize(qint64{5} << 30));
        huge.close();
        TrackFile file(huge.fileName());
        EXPECT_EQ(file.title() + file.artist() + file.album(), QString()) << name;
        EXPECT_TRUE(file.picture().isEmpty()) << name;
    }
}

}  // namespace

namespace {

// Whether JPEG bytes hold a progressive frame before their first scan.
bool progressive(const QByteArray& jpeg) {
    // Starts at 2, past the start-of-image marker. Each step needs 4 bytes: 0xFF, the marker, and
    // a big-endian length that counts itself but not the marker. A marker at 2 with length 16
    // moves on to 20.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xC2) return true;
        if (marker == 0xDA) return false;
        at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    // Running out of bytes before either marker counts as not progressive.
    return false;
}

TEST_F(MusicProviderTest, ArtIsSizedForThePhoneAndBaseline) {
    // A track without pictures of its own, whose folder holds cover.jpg.
    const QString folder = QString::fromStdString(temp.file("music/A"));
    QDir().mkpath(folder);
    const QString track = folder + QStringLiteral("/01.flac");
    ASSERT_TRUE(QFile::copy(kMusic + QStringLiteral("Sigrún Ó/Kyrrð/01 Þögn.flac"), track));
    QFile::setPermissions(track, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The scope closes the FLAC file before the sync reads it.
        TagLib::FLAC::File file(QFile::encodeName(track).constData());
        file.removePictures();
        ASSERT_TRUE(file.save());
    }
    temp.write("lists/Mix.m3u", track.toStdString() + "\n");
    const auto library = MusicLibrary::open(QString::fromStdString(temp.file("lists")));
    // One cache file is shared by all cases.
    const QString trackCache = QString::fromStdString(temp.file("track-info.s3db"));
    // Encodes a filled image in the given format, progressive or not. The PNG cases write PNG
    // bytes under the cover.jpg name.
    const auto image = [](int width, int height, const char* format, bool progressiveScan) {
        QImage made(width, height, QImage::Format_RGB32);
        made.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setProgressiveScanWrite(progressiveScan);
        writer.write(made);
        return bytes;
    };
    // artSize limits the longer side and 0 means no limit. 1200×800 at 600 gives 600×400, 800×1200
    // at 300 gives 200×300. A small baseline JPEG passes unchanged, while a small progressive one
    // is re-encoded without resizing.
    const struct {
        const char* what;
        QByteArray cover;
        int artSize;
        QSize sent;
        bool unchanged;
    } cases[] = {
        {"large JPEG", image(1200, 800, "jpeg", false), 600, {600, 400}, false},
        {"small JPEG", image(400, 300, "jpeg", false), 600, {400, 300}, true},
        {"small progressive JPEG", image(400, 300, "jpeg", true), 600, {400, 300}, false},
        {"large PNG", image(800, 1200, "png", false), 600, {400, 600}, false},
        {"the same at another size", image(800, 1200, "png", false), 300, {200, 300}, false},
        {"any size", image(1200, 800, "jpeg", true), 0, {1200, 800}, true},
    };
    for (const auto& c : cases) {
        QFile cover(folder + QStringLiteral("/cover.jpg"));
        ASSERT_TRUE(cover.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cover.write(c.cover);
        cover.close();
        const auto records = MusicProvider::getMusicMediaFiles(
            library.get(), {QStringLiteral("Mix")}, trackCache, nullptr, c.artSize);
        ASSERT_TRUE(records && records->size() == 1) << c.what;
        QFile art(records->front().sourceArt);
        ASSERT_TRUE(art.open(QIODevice::ReadOnly)) << c.what;
        const QByteArray sent = art.readAll();
        EXPECT_EQ(QImage::fromData(sent).size(), c.sent) << c.what;
        EXPECT_EQ(sent == c.cover, c.unchanged) << c.what;
        // Every exported picture is a JPEG, even from PNG input.
        EXPECT_TRUE(sent.startsWith("\xFF\xD8\xFF")) << c.what;
        // Progressive is checked only with a limit, since at 0 the progressive original is
        // expected back unchanged.
        if (c.artSize > 0) {
            EXPECT_FALSE(progressive(sent)) << c.what;
        }
    }
}

TEST_F(MusicProviderTest, TrackCacheSkipsUnchangedFilesAndSeesChangedOnes) {
    // A copy of the sample's music, so that its tags can be changed.
    const QString music = QString::fromStdString(temp.file("music"));
    QStringList lines;
    // Copies three tracks into the temp folder so that one of them can be retagged.
    for (const QString& file : {QStringLiteral("Aurora Tones/Northern Lights/01 First Light.mp3"),
                                QStringLiteral("Sigrún Ó/Kyrrð/01 Þögn.flac"),
                                QStringLiteral("Sigrún Ó/Kyrrð/02 Über the Fjord.flac")}) {
        QDir().mkpath(QFileInfo(music + QLatin1Char('/') + file).path());
        ASSERT_TRUE(QFile::copy(kMusic + file, music + QLatin1Char('/') + file));
        lines << music + QLatin1Char('/') + file;
    }
    temp.write("lists/Mix.m3u", lines.join(QLatin1Char('\n')).toStdString());
    const auto library = MusicLibrary::open(QString::fromStdString(temp.file("lists")));
    const QString cacheFile = QString::fromStdString(temp.file("track-info.s3db"));
    const QStringList mix{QStringLiteral("Mix")};

    // The first sync reads the tags into the cache file and writes the art.
    const auto first = MusicProvider::getMusicMediaFiles(library.get(), mix, cacheFile);
    ASSERT_TRUE(first && first->size() == 3);
    // The same again, from the cache: same records, and the art files are not written again.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    for (const LibraryTrack& record : *first) {
        QFile art(record.sourceArt);
        ASSERT_TRUE(art.open(QIODevice::ReadWrite));
        art.setFileTime(old, QFileDevice::FileModificationTime);
    }
    const auto second = MusicProvider::getMusicMediaFiles(library.get(), mix, cacheFile);
    ASSERT_TRUE(second);
    EXPECT_EQ(summary(*second), summary(*first));
    for (const LibraryTrack& record : *second) {
        EXPECT_EQ(QFileInfo(record.sourceArt).lastModified(), old)
            << record.sourceArt.toStdString();
    }

    // New tags in the same file are seen, whatever its size.
    {
        // Changes the artist of the first Kyrrð track in place.
        TagLib::FileRef tagged(lines[1].toLocal8Bit().constData());
        ASSERT_FALSE(tagged.isNull());
        tagged.tag()->setArtist("Renamed");
        ASSERT_TRUE(tagged.save());
    }
    QFile changed(lines[1]);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    // Moves the file's modification time 5 seconds ahead so it differs from what the first sync
    // saw, even if the save changed nothing else.
    changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    changed.close();
    const auto third = MusicProvider::getMusicMediaFiles(library.get(), mix, cacheFile);
    ASSERT_TRUE(third);
    // The retagged track shows the new artist while the untouched third track keeps its first one.
    EXPECT_EQ((*third)[1].artist, QStringLiteral("Renamed"));
    EXPECT_EQ((*third)[2].artist, (*first)[2].artist);
}

}  // namespace
