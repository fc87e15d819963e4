/*
 * Checks PlaylistWriter, which is built with the chosen playlist names and an output folder,
 * collects device-relative entries per name with addEntry, and writes each chosen name to its own
 * .m3u file with writeInPlaylists. The tests pin the exact bytes written, the cleaning of names
 * into file names, the numbering of names that clean alike, and the error raised when a file
 * cannot be created.
 */
#include "media/PlaylistWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "media/CMediaException.h"

#include "support/TempDir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

TEST(PlaylistWriterTest, WritesExactBytes) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    media::PlaylistWriter writer({"Road Trip", " Best: of/All ", "Empty"}, "/sdcard", folder);
    writer.addEntry("Road Trip", "AC_DC/Back in Black/01 Hells Bells.mp3");
    writer.addEntry("Road Trip", "The Band/Live Album/b.mp3");
    writer.addEntry(" Best: of/All ", "The Band/Live Album/b.mp3");
    // Repeats stay, in the order added, and entries for a name that was not chosen are dropped.
    writer.addEntry("Road Trip", "AC_DC/Back in Black/01 Hells Bells.mp3");
    writer.addEntry("Not chosen", "Other/X/x.mp3");
    writer.removeExistingPlaylists();
    writer.writeInPlaylists();

    const std::vector<std::string> paths = writer.getAbsolutePlaylistNames();
    // Names are trimmed and have colons and slashes turned into underscores, and the list follows
    // the constructor's order.
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "Road Trip.m3u",
                                               folder + "Best_ of_All.m3u", folder + "Empty.m3u"}));
    EXPECT_EQ(readFile(paths[0]),
              "#EXTM3U\n./AC_DC/Back in Black/01 Hells Bells.mp3\n./The Band/Live Album/b.mp3"
              "\n./AC_DC/Back in Black/01 Hells Bells.mp3");
    EXPECT_EQ(readFile(paths[1]), "#EXTM3U\n./The Band/Live Album/b.mp3");
    EXPECT_EQ(readFile(paths[2]), "#EXTM3U");
    // No newline follows the last line, so an empty playlist is just the seven bytes of its
    // header.
    EXPECT_EQ(readFile(paths[2]).size(), 7u);
}

TEST(PlaylistWriterTest, ReplacesThePreviousFile) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    dir.write("Mix.m3u", "#EXTM3U\n./old/entry.mp3");
    {
        media::PlaylistWriter writer({"Mix"}, "", folder);
        // Constructing the writer already replaces the old file, before any entry is written.
        EXPECT_EQ(readFile(folder + "Mix.m3u").find("old"), std::string::npos);
        writer.addEntry("Mix", "A/B/c.mp3");
        writer.writeInPlaylists();
    }
    EXPECT_EQ(readFile(folder + "Mix.m3u"), "#EXTM3U\n./A/B/c.mp3");
}

TEST(PlaylistWriterTest, NamesCleanedAlikeKeepTheirOwnFiles) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    // "a_b" differs only in case, which the phone's storage ignores; "Mix" is chosen twice.
    const std::vector<std::vector<std::string>> orders{{"A:B", "A/B", "a_b", "Mix", "Mix"},
                                                       {"Mix", "a_b", "A/B", "A:B"}};
    // Whatever the order, "A/B" (0x2F) sorts before "A:B" (0x3A) and "a_b" (0x61), so they get
    // A_B, A_B (2) and a_b (3); the suffix count runs across all names that clean alike, letter
    // case ignored.
    for (const std::vector<std::string>& order : orders) {
        std::map<std::string, std::string> pathOf;
        {
            media::PlaylistWriter writer(order, "", folder);
            writer.addEntry("A:B", "x/y/colon.mp3");
            writer.addEntry("A/B", "x/y/slash.mp3");
            writer.addEntry("a_b", "x/y/lower.mp3");
            writer.writeInPlaylists();
            const std::vector<std::string> paths = writer.getAbsolutePlaylistNames();
            ASSERT_EQ(paths.size(), 4u);
            std::vector<std::string> distinct;
            for (const std::string& name : order) {
                if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) {
                    distinct.push_back(name);
                }
            }
            // The writer returns one path per distinct name in first-chosen order, so paths are
            // paired with names that way; "Mix", chosen twice, gets one file.
            for (std::size_t i = 0; i < distinct.size(); ++i) pathOf[distinct[i]] = paths[i];
        }
        // The same file for each name whatever the order, chosen by the names' byte order.
        EXPECT_EQ(pathOf, (std::map<std::string, std::string>{{"A/B", folder + "A_B.m3u"},
                                                              {"A:B", folder + "A_B (2).m3u"},
                                                              {"a_b", folder + "a_b (3).m3u"},
                                                              {"Mix", folder + "Mix.m3u"}}));
        EXPECT_EQ(readFile(folder + "A_B.m3u"), "#EXTM3U\n./x/y/slash.mp3");
        EXPECT_EQ(readFile(folder + "A_B (2).m3u"), "#EXTM3U\n./x/y/colon.mp3");
        EXPECT_EQ(readFile(folder + "a_b (3).m3u"), "#EXTM3U\n./x/y/lower.mp3");
    }
}

TEST(PlaylistWriterTest, UncreatableFileIsAnError) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/missing/";
    try {
        // The constructor itself throws when its file cannot be created, with the plain error code
        // and a message naming the path and the system's reason.
        media::PlaylistWriter writer({"Mix"}, "", folder);
        FAIL() << "a playlist that cannot be written must not pass silently";
    } catch (const media::CMediaException& error) {
        EXPECT_STREQ(error.what(), "error");
        EXPECT_EQ(error.message, "cannot write the playlist file " + folder +
                                     "Mix.m3u: No such file or directory");
    }
}

}  // namespace
