/*
 * Tests how playlist files in the M3U, XSPF, PLS and audpl formats are read into LibraryPlaylist
 * items. Parsing is reached three ways: directly through M3uPlaylist::parse, and over a whole
 * folder through PlaylistFolderLibrary::load or MusicLibrary::open. The fixture writes a small
 * music tree into a temporary folder that every case's playlists point at. summary() flattens a
 * playlist into one line per item, with locations relative to that folder, so expectations do not
 * depend on where the folder lies. The cases cover text encodings, each format's ways of naming a
 * file, tag texts and playlist names, the order of a folder's playlists, and damaged files that
 * are reported one by one instead of failing a folder that has good files too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStringEncoder>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <map>

#include "library/M3uPlaylist.h"
#include "library/MusicLibrary.h"
#include "library/PlaylistFolderLibrary.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// Music files every case refers to, relative to the temporary folder.
const QString kTrack = QStringLiteral("music/Artist/Album/01 Track.mp3");
// Non-ASCII letters and a '#' that a URL reader would take as the start of a fragment unless it is
// written as %23, as the XSPF and file URL cases do.
const QString kJoga = QStringLiteral("music/Björk/Homogenic/02 Jóga #1.mp3");
// The name holds a literal "%20", so a reader that percent-decodes a plain path would look for "a
// b c.mp3"; a URL must write it as "a%20b%2520c.mp3", which decodes to this name.
const QString kPercent = QStringLiteral("music/a b%20c.mp3");
// Named by the playlists but not there: kept, for the sync to tell from a removed track.
const QString kGone = QStringLiteral("music/gone.mp3");

class PlaylistFilesTest : public testing::Test {
  protected:
    // Writes kTrack, kJoga and kPercent as one-byte files but not kGone, so every playlist naming
    // kGone points at a file that is absent.
    PlaylistFilesTest() {
        for (const QString& file : {kTrack, kJoga, kPercent}) write(file, "x");
    }

    // Returns what temp.write returns; DamagedFilesAreLeftOutAndNamed passes it to
    // std::filesystem::resize_file as the written file's path.
    std::string write(const QString& name, const QByteArray& bytes) const {
        return temp.write(name.toStdString(), bytes.toStdString());
    }
    QString path(const QString& name) const {
        return QString::fromStdString(temp.file(name.toStdString()));
    }
    // The folder with %ROOT% standing for it.
    QString withRoot(QString text) const {
        // path(QString()) is the folder itself; chopped(1) drops its last character so that
        // "%ROOT%/music" comes out with one separator between folder and "music".
        return text.replace(QLatin1String("%ROOT%"), path(QString()).chopped(1));
    }
    // The playlist as "name" then "location|title|artist|album" per item, the location
    // relative to the temporary folder ("-" when absent).
    QStringList summary(const LibraryPlaylist& playlist) const {
        // The first line is the playlist's name; the items follow in playlist order.
        QStringList lines{playlist.name};
        for (const LibraryItem& item : playlist.items) {
            // An absolute location such as "<folder>/music/Artist/Album/01 Track.mp3" becomes
            // "music/Artist/Album/01 Track.mp3", equal to kTrack. Empty tags leave empty fields,
            // so a bare item reads "music/gone.mp3|||".
            lines << QStringList{item.location
                                     ? QDir(path(QString())).relativeFilePath(*item.location)
                                     : QStringLiteral("-"),
                                 item.title, item.artist, item.album}
                         .join(QLatin1Char('|'));
        }
        return lines;
    }

    TempDir temp;
};

TEST(M3uPlaylistTest, ParsesWhatPlayersWrite) {
    TempDir dir;
    const QString base = QString::fromStdString(dir.path().string());
    dir.write("a b.mp3", "x");
    dir.write("sub/c.mp3", "x");
    // Mixes what players write: a UTF-8 BOM, CRLF ends, an #EXTINF title for the next entry, a
    // comment and a blank line that give no item, an absolute path, and a file URL that toEncoded
    // writes as "a%20b.mp3".
    const QByteArray text = QByteArray(
                                "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,Artist - Song\r\na b.mp3\r\n"
                                "# a comment\r\n\r\n") +
                            (base + QStringLiteral("/sub/c.mp3\n")).toUtf8() +
                            QUrl::fromLocalFile(base + QStringLiteral("/a b.mp3")).toEncoded() +
                            "\nmissing.mp3\n";
    const std::vector<LibraryItem> items = M3uPlaylist::parse(text, base);
    // Four items: the relative entry, the absolute path, the URL and the missing file; the comment
    // and blank line add none.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].location, base + QStringLiteral("/a b.mp3"));
    EXPECT_EQ(items[0].title, QStringLiteral("Artist - Song"));
    EXPECT_EQ(items[1].location, base + QStringLiteral("/sub/c.mp3"));
    // No #EXTINF precedes this entry, so its title stays empty.
    EXPECT_EQ(items[1].title, QString());
    EXPECT_EQ(items[2].location, base + QStringLiteral("/a b.mp3"));
    // Not there (a music drive not mounted, say): the entry keeps its path.
    EXPECT_EQ(items[3].location, base + QStringLiteral("/missing.mp3"));
}

// One playlist, as a Windows player writes it, in each encoding players use.
TEST_F(PlaylistFilesTest, M3uInEachEncoding) {
    // Backslash paths resolved against music/Artist, the base passed to parse: "..\Björk\..."
    // lands in music/Björk, and "..\Artist\Album" goes back to where it started.
    const QString text = QStringLiteral(
        "#EXTM3U\r\n#EXTINF:305,Björk - Jóga\r\n..\\Björk\\Homogenic\\02 Jóga #1.mp3\r\n"
        "..\\Artist\\Album\\01 Track.mp3\r\n");
    // WriteBom puts a byte order mark before the UTF-8 and UTF-16 cases. The Latin-1 case has no
    // mark and stores ö and ó as single bytes, so the parser must fall back from UTF-8 to read it.
    const auto encoded = [&](QStringEncoder::Encoding encoding) {
        QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
        return QByteArray(encoder(text));
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with BOM", encoded(QStringEncoder::Utf8)},
        {"Latin-1", text.toLatin1()},
        {"UTF-16 LE with BOM", encoded(QStringEncoder::Utf16LE)},
        {"UTF-16 BE with BOM", encoded(QStringEncoder::Utf16BE)},
    };
    // Every encoding must yield the same two items. The #EXTINF text "Björk - Jóga" stays whole as
    // the title; it is not split into artist and title.
    for (const auto& c : cases) {
        const std::vector<LibraryItem> items = M3uPlaylist::parse(c.bytes, path("music/Artist"));
        EXPECT_EQ(summary({QStringLiteral("M"), items}),
                  (QStringList{QStringLiteral("M"), kJoga + QStringLiteral("|Björk - Jóga||"),
                               kTrack + QStringLiteral("|||")}))
            << c.what;
    }
}

// Every way each format names a file, one playlist per format: the locations read, in order.
TEST_F(PlaylistFilesTest, LocationsAsEachFormatWritesThem) {
    // Expected location of an entry that gives an item with no local file.
    const QString none = QStringLiteral("-");
    // Each playlist is written to "<format>/Locations.<format>", so "../music" reaches the music
    // tree. M3U and PLS keep a plain "%20" as part of the name, while XSPF locations are URLs
    // whose "%2520" decodes to it. A file URL to another host, http and cdda give an item without
    // a location; "LocalHost" is accepted like "localhost". Absent files keep their path.
    const struct {
        QString format, written, file;
    } cases[] = {
        {"m3u", "../music/Artist/Album/01 Track.mp3", kTrack},
        {"m3u", "..\\music\\Björk\\Homogenic\\02 Jóga #1.mp3", kJoga},
        {"m3u", "%ROOT%/music/a b%20c.mp3", kPercent},
        {"m3u", "file://localhost%ROOT%/music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3",
         kJoga},
        {"m3u", "../music/gone.mp3", kGone},

        {"xspf", "../music/Artist/Album/01%20Track.mp3", kTrack},
        {"xspf", "../music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3", kJoga},
        {"xspf", "../music/Björk/Homogenic/02 Jóga %231.mp3", kJoga},
        {"xspf", "../music/a%20b%2520c.mp3", kPercent},
        {"xspf", "..\\music\\Artist\\Album\\01%20Track.mp3", kTrack},
        {"xspf", "file://%ROOT%/music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3", kJoga},
        {"xspf", "file://localhost%ROOT%/music/Artist/Album/01%20Track.mp3", kTrack},
        {"xspf", "file://LocalHost%ROOT%/music/a%20b%2520c.mp3", kPercent},
        {"xspf", "file://otherhost%ROOT%/music/Artist/Album/01%20Track.mp3", none},
        {"xspf", "http://radio.example/stream.mp3", none},
        {"xspf", "../music/gone.mp3", kGone},

        {"pls", "../music/Artist/Album/01 Track.mp3", kTrack},
        {"pls", "..\\music\\Artist\\Album\\01 Track.mp3", kTrack},
        {"pls", "%ROOT%/music/Björk/Homogenic/02 Jóga #1.mp3", kJoga},
        {"pls", "../music/a b%20c.mp3", kPercent},
        {"pls", "file://%ROOT%/music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3", kJoga},
        {"pls", "file://localhost%ROOT%/music/a%20b%2520c.mp3", kPercent},
        {"pls", "http://radio.example/stream.mp3", none},
        {"pls", "%ROOT%/music/gone.mp3", kGone},

        {"audpl", "file://%ROOT%/music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3", kJoga},
        {"audpl", "file://localhost%ROOT%/music/a%20b%2520c.mp3", kPercent},
        {"audpl", "file://%ROOT%/music/Artist/Album/01 Track.mp3", kTrack},
        {"audpl", "cdda://?3", none},
        {"audpl", "file://%ROOT%/music/gone.mp3", kGone},
        {"audpl", "http://radio.example/stream.mp3", none},
    };
    // Collects each format's locations and expected files in the order of the cases; the map's
    // alphabetical order of formats does not matter, since each format is checked on its own.
    std::map<QString, std::pair<QStringList, QStringList>> byFormat;  // written, expected
    for (const auto& c : cases) {
        byFormat[c.format].first << withRoot(c.written);
        byFormat[c.format].second << c.file;
    }
    // Each writer builds a minimal file of its format around the given locations, one entry per
    // line.
    const std::map<QString, std::function<QByteArray(const QStringList&)>> writers{
        {"m3u",
         [](const QStringList& lines) {
             return ("#EXTM3U\n" + lines.join(QLatin1Char('\n')) + "\n").toUtf8();
         }},
        {"xspf",
         [](const QStringList& lines) {
             QString xml = QStringLiteral(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n");
             for (const QString& line : lines) {
                 // toHtmlEscaped keeps the document well-formed if a location holds '&', '<' or
                 // '>'.
                 xml += "<track><location>" + line.toHtmlEscaped() + "</location></track>\n";
             }
             return (xml + "</trackList></playlist>\n").toUtf8();
         }},
        {"pls",
         [](const QStringList& lines) {
             QString text = QStringLiteral("[playlist]\n");
             for (int i = 0; i < lines.size(); ++i) {
                 // Entries are numbered from 1, matching the NumberOfEntries written below.
                 text += QStringLiteral("File%1=%2\n").arg(i + 1).arg(lines[i]);
             }
             return (text + QStringLiteral("NumberOfEntries=%1\nVersion=2\n").arg(lines.size()))
                 .toUtf8();
         }},
        {"audpl",
         [](const QStringList& lines) {
             // A title line, then one "uri=" line per location.
             return ("title=Locations\nuri=" + lines.join(QStringLiteral("\nuri=")) + "\n")
                 .toUtf8();
         }},
    };
    for (const auto& [format, lists] : byFormat) {
        // For example, "xspf/Locations.xspf", one file per format folder.
        write(format + QStringLiteral("/Locations.") + format, writers.at(format)(lists.first));
        QString error;
        const auto library = PlaylistFolderLibrary::load(path(format), error);
        ASSERT_TRUE(library) << error.toStdString();
        const auto playlists = library->allPlaylists();
        ASSERT_EQ(playlists.size(), 1u) << format.toStdString();
        // mid(1) drops the name line, and section keeps only the location field of each item line.
        QStringList locations = summary(playlists[0]).mid(1);
        for (QString& line : locations) line = line.section(QLatin1Char('|'), 0, 0);
        EXPECT_EQ(locations, lists.second) << format.toStdString();
    }
}

// Titles, artists and albums each format gives, and how each names its playlist.
TEST_F(PlaylistFilesTest, TextsOfEachFormat) {
    // Each file sits alone in its folder and is expected to give exactly the lines listed, name
    // first. In "Road Trip", the file name wins over <title>, the first location of a track that
    // exists is kept, and the extension's title is ignored. In "bare", the extension is upper
    // case, spaces around the location are trimmed, and &amp; and CDATA are decoded. In
    // "prefixed", elements carry a namespace prefix.
    const struct {
        QString file;
        QByteArray bytes;
        QStringList playlist;
    } cases[] = {
        {"Road Trip.xspf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
         "  <title>Not the name</title>\n  <trackList>\n    <track>\n"
         "      <location>../music/gone.mp3</location>\n"
         "      <location>../music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3</location>\n"
         "      <title>Jóga</title><creator>Björk</creator><album>Homogenic</album>\n"
         "      <duration>305000</duration>\n"
         "      <extension application=\"http://example.com/\"><title>no</title></extension>\n"
         "    </track>\n    <track><location>../music/gone.mp3</location></track>\n"
         "    <track><title>Only a title</title></track>\n  </trackList>\n</playlist>\n",
         {"Road Trip", kJoga + "|Jóga|Björk|Homogenic", kGone + "|||", "-|Only a title||"}},
        {"bare.XSPF",
         "<playlist><trackList><track>\n  <location>\n    ../music/Artist/Album/01%20Track.mp3\n"
         "  </location>\n  <title>A &amp; B</title><creator><![CDATA[<C>]]></creator>\n"
         "</track></trackList></playlist>",
         {"bare", kTrack + "|A & B|<C>|"}},
        {"prefixed.xspf",
         "<x:playlist version=\"1\" xmlns:x=\"http://xspf.org/ns/0/\"><x:trackList><x:track>"
         "<x:location>../music/a%20b%2520c.mp3</x:location><x:album>Al</x:album>"
         "</x:track></x:trackList></x:playlist>",
         {"prefixed", kPercent + "|||Al"}},
        {"Radio.pls",
         "\r\n[Playlist]\r\nVersion=2\r\ntitle7=Seven\r\nFILE7=../music/a b%20c.mp3\r\n"
         "File2=../music/Artist/Album/01 Track.mp3\r\nLength2=215\r\nTitle2=Caf\xe9\r\n"
         "Title4=No file\r\nFile10=http://radio.example/stream\r\n[other]\r\n"
         "File1=../music/Artist/Album/01 Track.mp3\r\n",
         {"Radio", kTrack + "|Café||", kPercent + "|Seven||", "-|||"}},
        {"1000.audpl",
         "title=Road%20Trip%20%E2%9C%93\n"
         "uri=../music/Bj%C3%B6rk/Homogenic/02%20J%C3%B3ga%20%231.mp3\n"
         "title=J%C3%B3ga\nartist=Bj%C3%B6rk\nalbum=Homo%3Dgenic\ntrack-number=2\nlength=305000\n"
         "uri=http://radio.example/stream\nstate=good\n"
         "uri=../music/Artist/Album/01%20Track.mp3\ntitle=%41 & B\n",
         {"Road Trip ✓", kJoga + "|Jóga|Björk|Homo=genic", "-|||", kTrack + "|A & B||"}},
        {"1001.audpl",
         "uri=../music/Artist/Album/01%20Track.mp3\ntitle=First\n",
         {"1001", kTrack + "|First||"}},
        {"Mix.m3u8",
         "#EXTM3U\n#EXTINF:-1,Jóga\n../music/Björk/Homogenic/02 Jóga #1.mp3\n",
         {"Mix", kJoga + "|Jóga||"}},
    };
    // A new folder per case, so each library holds only that case's file.
    int folder = 0;
    for (const auto& c : cases) {
        const QString lists = QStringLiteral("lists%1").arg(++folder);
        write(lists + QLatin1Char('/') + c.file, c.bytes);
        QString error;
        const auto library = PlaylistFolderLibrary::load(path(lists), error);
        ASSERT_TRUE(library) << c.file.toStdString() << ": " << error.toStdString();
        const auto playlists = library->allPlaylists();
        ASSERT_EQ(playlists.size(), 1u) << c.file.toStdString();
        EXPECT_EQ(summary(playlists[0]), c.playlist) << c.file.toStdString();
        // None of these files counts as damaged, whatever entries it skips.
        EXPECT_TRUE(library->unreadable().isEmpty()) << c.file.toStdString();
    }
}

// The expected names show that other playlist files come first, sorted by name without regard to
// case ("A", "b", "c", "D", "e"), then the audpl files. The audpl files listed in "order" come in
// its order, and the rest follow ("Not listed"). An audpl without a title is named by its file
// stem ("1000"). notes.txt and cover.jpg give no playlist.
TEST_F(PlaylistFilesTest, OrderOfTheFolder) {
    const QByteArray entry = "../music/Artist/Album/01 Track.mp3\n";
    const QByteArray xspf = "<playlist><trackList/></playlist>";
    const struct {
        const char* what;
        std::map<QString, QByteArray> files;
        QStringList names;
    } cases[] = {
        {"mixed, extensions in any case, other files ignored",
         {{"b.m3u", entry},
          {"A.XSPF", xspf},
          {"c.Pls", "[playlist]\n"},
          {"D.m3u8", entry},
          {"e.M3U", entry},
          {"1001.audpl", "title=Zebra\n"},
          {"1000.audpl", ""},
          {"notes.txt", entry},
          {"cover.jpg", "x"}},
         {"A", "b", "c", "D", "e", "1000", "Zebra"}},
        {"Audacious's, with its order",
         {{"1000.audpl", "title=Second\n"},
          {"1001.audpl", "title=Third\n"},
          {"1002.audpl", "title=First\n"},
          {"0999.audpl", "title=Not listed\n"},
          {"order", "1002 1000\n1001"},
          {"Saved.m3u", entry}},
         {"Saved", "First", "Second", "Third", "Not listed"}},
    };
    int folder = 0;
    for (const auto& c : cases) {
        const QString lists = QStringLiteral("lists%1/").arg(++folder);
        for (const auto& [name, bytes] : c.files) write(lists + name, bytes);
        // Opening through MusicLibrary must recognise the folder by its content; kind() confirms
        // it chose the playlist folder reader.
        const auto library = MusicLibrary::open(path(lists));
        ASSERT_TRUE(library) << c.what;
        EXPECT_EQ(library->kind(), QStringLiteral("Playlist folder"));
        QStringList names;
        for (const LibraryPlaylist& playlist : library->allPlaylists()) names << playlist.name;
        EXPECT_EQ(names, c.names) << c.what;
    }
}

// A damaged file is left out and named; alone in its folder it makes the folder an error.
TEST_F(PlaylistFilesTest, DamagedFilesAreLeftOutAndNamed) {
    // Each reason is the text expected right after "<path>: " in the error.
    const struct {
        QString file;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"Cut.xspf", "<playlist><trackList><track>", "not XML"},
        {"Words.xspf", "just words", "not XML"},
        {"Page.xspf", "<html><body/></html>", "not an XSPF playlist"},
        {"NoList.xspf", "<playlist version=\"1\"><title>x</title></playlist>",
         "not an XSPF playlist"},
        {"NoSection.pls", "File1=../music/Artist/Album/01 Track.mp3\n", "not a PLS playlist"},
        {"M3u.pls", "#EXTM3U\n../music/Artist/Album/01 Track.mp3\n", "not a PLS playlist"},
        {"Binary.audpl",
         QByteArray("\x7F"
                    "ELF\x02\x01\x01\0\0\0",
                    10),
         "not an Audacious"},
        {"Huge.m3u", {}, "too large"},
    };
    // Each damaged file is written twice: alone in one folder, and beside Good.m3u in another.
    int folder = 0;
    for (const auto& c : cases) {
        const QString alone = QStringLiteral("alone%1/").arg(++folder);
        const QString mixed = QStringLiteral("mixed%1/").arg(folder);
        for (const QString& lists : {alone, mixed}) {
            const std::string file = write(lists + c.file, c.bytes);
            if (c.file == QLatin1String("Huge.m3u")) {
                // Grows the file to 65 MiB of zero bytes, beyond the size the reader accepts,
                // without writing that much content.
                std::filesystem::resize_file(file, 65 * 1024 * 1024);
            }
        }
        write(mixed + QStringLiteral("Good.m3u"), "../music/Artist/Album/01 Track.mp3\n");
        const QString expected = path(alone + c.file) + QStringLiteral(": ");

        QString error;
        // Alone, the damaged file leaves no playlist, so open fails and the error names the file
        // and its reason.
        EXPECT_FALSE(MusicLibrary::open(path(alone), error)) << c.file.toStdString();
        EXPECT_TRUE(error.contains(expected + c.reason)) << error.toStdString();

        // error still holds the previous call's text; success is judged only by the returned
        // library. Beside Good.m3u, loading succeeds, gives only "Good", and lists the damaged
        // file once in unreadable().
        const auto library = PlaylistFolderLibrary::load(path(mixed), error);
        ASSERT_TRUE(library) << c.file.toStdString();
        ASSERT_EQ(library->allPlaylists().size(), 1u) << c.file.toStdString();
        EXPECT_EQ(library->allPlaylists()[0].name, QStringLiteral("Good"));
        ASSERT_EQ(library->unreadable().size(), 1) << c.file.toStdString();
        EXPECT_TRUE(library->unreadable()[0].startsWith(path(mixed + c.file) + ": " + c.reason))
            << library->unreadable()[0].toStdString();
    }

    // A folder without playlist files is an empty library, not an error.
    write(QStringLiteral("empty/notes.txt"), "x");
    // Only notes.txt is present, so the library opens with no playlists instead of failing.
    QString error;
    const auto empty = MusicLibrary::open(path(QStringLiteral("empty")), error);
    ASSERT_TRUE(empty) << error.toStdString();
    EXPECT_TRUE(empty->allPlaylists().empty());
}

}  // namespace
