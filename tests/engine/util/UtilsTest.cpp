/*
 * Tests the string, version, size and digest helpers in `Utils`, and two path helpers in
 * `FilesIO`. Most tests are tables of inputs with expected outputs; each failure reports the input
 * that caused it.
 */
#include "util/Utils.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "util/FilesIO.h"

namespace {

TEST(UtilsTest, MakeValidDirName) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  Best: of/Both  ", "Best_ of_Both"},
        {"\tAbba\n", "Abba"},
        {"|\\?*<\":>+[]/'", "_____________"},
        {"AC/DC", "AC_DC"},
        {"Guns N' Roses", "Guns N_ Roses"},
        {"Sigur R\xc3\xb3s", "Sigur R\xc3\xb3s"},
        {"..", "__"},
        {" . ", "_"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"a\x01z\x7f", "a_z_"},
        {"Line\nBreak", "Line_Break"},
        {" \t\r\n", ""},
        {"", ""},
    };
    // Names are trimmed before characters are replaced. So " . " becomes "." and then "_", and
    // "..", like ".", turns to underscores while "..." is kept.
    for (const auto& c : cases) EXPECT_EQ(Utils::makeValidDirName(c.in), c.out) << c.in;
}

TEST(UtilsTest, TrimWorksInPlace) {
    std::string text = " \v a b \f";
    // trim works on the string passed in and returns a reference to it, not a copy.
    EXPECT_EQ(&Utils::trim(text), &text);
    EXPECT_EQ(text, "a b");
    std::string left = "  x ";
    EXPECT_EQ(Utils::ltrim(left), "x ");
    std::string right = "  x ";
    EXPECT_EQ(Utils::rtrim(right), "  x");
    std::string blank = "   ";
    // A string of blanks becomes empty.
    EXPECT_EQ(Utils::ltrim(blank), "");
}

TEST(UtilsTest, Split) {
    using Pieces = std::vector<std::string>;
    const struct {
        std::string in;
        Pieces out;
    } cases[] = {
        {"", {""}},
        {"2.0.1", {"2", "0", "1"}},
        {"a..b", {"a", "", "b"}},
        {"a.", {"a", ""}},
        {".", {"", ""}},
        {"abc", {"abc"}},
    };
    // With n separators there are n+1 pieces, so empty input gives one empty piece and "." gives
    // two.
    for (const auto& c : cases) EXPECT_EQ(Utils::split(c.in, '.'), c.out) << c.in;
}

TEST(UtilsTest, CompareVersion) {
    // Pieces read as atoi reads them, but beyond int and beyond any integer type too. The same
    // rules decide whether the update feed names a newer release, so its versions are here too.
    const struct {
        std::string a, b;
        // -1, 0 or 1: a less than, equal to or greater than b. Missing pieces count as 0, so "1"
        // equals "1.0.0".
        int result;
    } cases[] = {
        {"2.0", "2.0.0", 0},
        {"2.0", "2", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"", "0", 0},
        {"2.0.1", "2.0", 1},
        {"1.1", "2.0", -1},
        {"1a", "1", 0},
        {"1.0", "2.0", -1},
        {" 3", "2", 1},
        {"-1", "0", -1},
        {"x", "0", 0},
        {"3000000000", "2.0", 1},
        {"2.0", "3000000000", -1},
        {"2.99999999999999999999", "2.1", 1},
        {"4294967298", "3", 1},
        {"0002", "2", 0},
        {"-3000000000", "-2", -1},
        {"-0", "0", 0},
        {"+7", "7", 0},
        {"12345678901234567890", "12345678901234567891", -1},
        {"2", "1.9.9", 1},
        {"1.2", "1.2.0", 0},
        {"1", "1.0.0", 0},
        {"1.0.1", "1.0.0", 1},
        {"1.2b", "1.2", 0},
        {" 3", "2.9", 1},
        // Every piece counts, not only the first three.
        {"1.2.3.9", "1.2.3", 1},
        {"1.2.3.4", "1.2.3.4.0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}

TEST(UtilsTest, SizesAndMaps) {
    testsupport::TempDir dir;
    EXPECT_EQ(Utils::getFileSize(dir.write("three", "abc")), 3);
    // A file that does not exist reports size 0, not an error.
    EXPECT_EQ(Utils::getFileSize(dir.file("missing")), 0);
    EXPECT_EQ(Utils::sizeToString(0), "0");
    EXPECT_EQ(Utils::sizeToString(5242880), "5242880");
    EXPECT_EQ(Utils::sizeToString(-12), "-12");
    const std::map<std::string, std::string> map{{"deviceid", ""}};
    EXPECT_TRUE(Utils::mapHasKey(&map, "deviceid"));
    // The key is matched exactly and case counts; an empty value still counts as present.
    EXPECT_FALSE(Utils::mapHasKey(&map, "DeviceId"));
}

TEST(UtilsTest, DigestOfBytesIsTheDigestOfTheFileHoldingThem) {
    testsupport::TempDir dir;
    // The published XXH3 value: the digest is the same on every machine and in every release.
    EXPECT_EQ(Utils::digestOf("abc", 3), "78af5f94892f3950");
    // No bytes give an empty string, not the digest of empty input.
    EXPECT_EQ(Utils::digestOf("", 0), "");
    const std::string cases[] = {
        "abc",
        std::string("\0\xff\n", 3),
        std::string(200'000, 'x'),  // more than one read of the file
    };
    for (const std::string& bytes : cases) {
        const std::string digest = Utils::digestOf(bytes.data(), bytes.size());
        // The 64-bit digest as 16 hex characters.
        EXPECT_EQ(digest.size(), 16u);
        EXPECT_EQ(fileutils::FilesIO::digest(dir.write("bytes", bytes)), digest) << bytes.size();
    }
    // A missing file gives an empty digest, the same as empty input.
    EXPECT_EQ(fileutils::FilesIO::digest(dir.file("missing")), "");
}

TEST(FilesIOTest, GetFileName) {
    EXPECT_EQ(fileutils::FilesIO::getFileName("/tmp/quillory/Mix.m3u"), "Mix.m3u");
    EXPECT_EQ(fileutils::FilesIO::getFileName("Mix.m3u"), "Mix.m3u");
    // A path that ends in "/" has no file name.
    EXPECT_EQ(fileutils::FilesIO::getFileName("/tmp/"), "");
}

}  // namespace
