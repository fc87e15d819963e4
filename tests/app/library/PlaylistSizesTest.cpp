// The sizes of a library's playlists, read from a folder of playlist files over real files.
#include "library/PlaylistSizes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/MusicLibrary.h"
#include "support/TempDir.h"

namespace {

using Size = PlaylistSizes::Size;

TEST(PlaylistSizesTest, CountsTracksAndTheBytesOfTheirFiles) {
    testsupport::TempDir dir;
    dir.write("music/a.mp3", std::string(1000, 'a'));
    dir.write("music/b.mp3", std::string(2500, 'b'));
    dir.write("music/c.mp3", std::string(40, 'c'));
    dir.write("lists/One.m3u", "../music/a.mp3\n../music/b.mp3\n");
    // b twice, and a file that is not there (a drive not mounted): a track of no bytes.
    dir.write("lists/Two.m3u",
              "../music/b.mp3\n../music/c.mp3\n../music/b.mp3\n../music/gone.mp3\n");
    dir.write("lists/Empty.m3u", "");
    QString error;
    const std::unique_ptr<MusicLibrary> library =
        MusicLibrary::open(QString::fromStdString(dir.file("lists")), error);
    ASSERT_TRUE(library) << error.toStdString();
    const PlaylistSizes sizes = PlaylistSizes::read(*library);

    const struct {
        QStringList names;
        Size size;
        const char* text;
    } cases[] = {
        {{QStringLiteral("One")}, {2, 3500}, "2 tracks, 3.5 kB"},
        {{QStringLiteral("Two")}, {4, 5040}, "4 tracks, 5.0 kB"},
        {{QStringLiteral("Empty")}, {0, 0}, "0 tracks, 0 bytes"},
        {{QStringLiteral("Not in the library")}, {0, 0}, "0 tracks, 0 bytes"},
        // Together, as a sync sends them: each file once; the missing one still a track.
        {{QStringLiteral("One"), QStringLiteral("Two")}, {4, 3540}, "4 tracks, 3.5 kB"},
        {{QStringLiteral("Two"), QStringLiteral("Empty")}, {3, 2540}, "3 tracks, 2.5 kB"},
        {{}, {0, 0}, "0 tracks, 0 bytes"},
    };
    for (const auto& c : cases) {
        const Size size = c.names.size() == 1 ? sizes.of(c.names.front()) : sizes.total(c.names);
        EXPECT_EQ(size, c.size) << c.names.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(PlaylistSizes::text(size).toStdString(), c.text);
    }
    EXPECT_EQ(PlaylistSizes::text({1, 12}), QStringLiteral("1 track, 12 bytes"));
    EXPECT_EQ(PlaylistSizes::bytesText(48'200'000), QStringLiteral("48.2 MB"));
}

}  // namespace
