/*
 * Exercises MediaCache, which keeps per-device rows of devices, files and arts in an SQLite file.
 * Each fixture test copies the template database into a temporary folder and opens it with init
 * before the test body, so every test starts from the template's empty tables. The fileRows helper
 * reads that file directly, so a test sees rows as stored rather than as the cache returns them.
 * The standalone tests build their own files to show that init never creates a database, that
 * upgrade adds the newer files columns to an older cache, and how failures to open or to run the
 * first statement surface as CDBException.
 */
#include "media/MediaCache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "media/CMediaException.h"
#include "support/CacheRows.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

class MediaCacheTest : public testing::Test {
  protected:
    // init must be given an existing file, since MissingFileIsNotCreated shows it throws
    // otherwise, so the template is copied first and the copy's path passed on.
    void SetUp() override { cache.init(dir.copyTemplateDb()); }

    // The file rows of a device as "artist|album|filename|status", in table order.
    std::vector<std::string> fileRows(const std::string& deviceId) {
        // Reads db.s3db in the temporary folder with its own query, bypassing MediaCache, so a
        // test can check the stored status column; it relies on this being the file that SetUp
        // handed to init.
        return testsupport::queryLines(dir.file("db.s3db"),
                                       "select artist, album, filename, status from files where "
                                       "deviceid = '" + deviceId + "' order by rowid");
    }

    // Declared before cache, so with members destroyed in reverse order the cache goes before the
    // folder holding its file is removed.
    TempDir dir;
    MediaCache cache;
};

TEST_F(MediaCacheTest, TemplateHasTablesInColumnOrderAndIndexes) {
    // Runs a query on the template file itself and keeps one column of each row as text; column 3
    // of an explain query plan row is its detail text.
    auto names = [&](const std::string& sql, std::size_t column = 0) {
        std::vector<std::string> out;
        for (const auto& row : testsupport::queryRows(QUILLORY_TEMPLATE_DB, sql)) {
            out.push_back(row.at(column));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("select name from pragma_table_info('devices') order by cid"),
              (Names{"deviceid", "devicename", "version", "synclocation", "extra"}));
    EXPECT_EQ(
        names("select name from pragma_table_info('files') order by cid"),
        (Names{"deviceid", "artist", "album", "filename", "location", "status", "devicepath",
               "conversion", "devicesize"}));
    EXPECT_EQ(names("select name from pragma_table_info('arts') order by cid"),
              (Names{"deviceid", "artist", "album", "status"}));
    EXPECT_EQ(names("select name from pragma_index_info('files_by_name') order by seqno"),
              (Names{"deviceid", "artist", "album", "filename"}));
    EXPECT_EQ(names("select name from pragma_index_info('arts_by_name') order by seqno"),
              (Names{"deviceid", "artist", "album"}));
    // Rows come back as text, so an empty table counts as "0".
    EXPECT_EQ(names("select count(*) from files"), (Names{"0"}));
    // The per-track look-up uses the index rather than scanning.
    const Names plan = names(
        "explain query plan select * from files where deviceid = 'd' and artist = 'a' and "
        "album = 'b' and filename = 'f'",
        3);
    // A look-up on all four key columns should give a single plan step whose detail names the
    // files_by_name index rather than a scan.
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_NE(plan[0].find("USING INDEX files_by_name"), std::string::npos) << plan[0];
}

TEST_F(MediaCacheTest, DevicesRoundTrip) {
    EXPECT_FALSE(cache.containsDevice("dev1"));
    // An unknown id yields a device carrying that id and empty fields, not an exception.
    const media::MediaDevice none = cache.getDevice("dev1");
    EXPECT_EQ(none.deviceId, "dev1");
    EXPECT_EQ(none.name + none.version + none.syncLocation + none.extra, "");

    cache.insertDevice("dev1", "Pixel", "2.3", "/sdcard/Music", "x");
    // A second insert for the same id does not replace the first: the reads below still see Pixel
    // and its values.
    cache.insertDevice("dev1", "Second", "9", "/other", "y");
    EXPECT_TRUE(cache.containsDevice("dev1"));
    const media::MediaDevice first = cache.getDevice("dev1");
    EXPECT_EQ(first.name, "Pixel");
    EXPECT_EQ(first.version, "2.3");
    EXPECT_EQ(first.syncLocation, "/sdcard/Music");
    EXPECT_EQ(first.extra, "x");

    cache.insertFile("dev1", "a", "b", "f.mp3", "/l/f.mp3", "a/b/f.mp3");
    cache.insertArt("dev1", "a", "b");
    // clearCache drops the device's files and arts rows but keeps its device row; only
    // removeDevice removes that.
    cache.clearCache("dev1");
    EXPECT_TRUE(cache.containsDevice("dev1"));
    EXPECT_TRUE(cache.getFiles("dev1").empty());
    EXPECT_TRUE(cache.getArts("dev1").empty());
    cache.removeDevice("dev1");
    EXPECT_FALSE(cache.containsDevice("dev1"));
}

TEST_F(MediaCacheTest, RowsBelongToTheirDeviceAndGoOneByOne) {
    // Twice the same file: each row is its own, removed on its own.
    cache.insertFile("dev1", "A", "X", "1.mp3", "/l/1", "A/X/1.mp3");
    // Identical rows are both kept, each with its own rowId, and removeFileRow deletes only the
    // one named; the dev2 copy and dev2's art are untouched.
    cache.insertFile("dev1", "A", "X", "1.mp3", "/l/1", "A/X/1.mp3");
    cache.insertFile("dev2", "A", "X", "1.mp3", "/l/1", "A/X/1.mp3");
    cache.insertArt("dev1", "A", "X");
    cache.insertArt("dev2", "B", "Y");
    const std::vector<MediaCache::FileRow> rows = cache.getFiles("dev1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].rowId, rows[1].rowId);
    cache.removeFileRow(rows[0].rowId);
    ASSERT_EQ(cache.getFiles("dev1").size(), 1u);
    EXPECT_EQ(cache.getFiles("dev1")[0].rowId, rows[1].rowId);
    EXPECT_EQ(cache.getFiles("dev2").size(), 1u);
    ASSERT_EQ(cache.getArts("dev2").size(), 1u);
    EXPECT_EQ(cache.getArts("dev2")[0].getAlbum(), "Y");
    // The raw read confirms one row left for dev1, stored with status 0.
    EXPECT_EQ(fileRows("dev1"), (std::vector<std::string>{"A|X|1.mp3|0"}));
}

TEST_F(MediaCacheTest, ApostrophesAreBoundNotSpliced) {
    const std::string artist = "Guns N' Roses";
    // Every value, the device id included, holds a quote, and the album reads like SQL; each must
    // come back byte for byte and the files table must still exist afterwards.
    const std::string album = "'; drop table files; --";
    cache.insertFile("dev'1", artist, album, "It's so easy.mp3", "/l/it's", "G/A/It's so easy.mp3");
    cache.insertArt("dev'1", artist, album);
    const std::vector<MediaCache::FileRow> rows = cache.getFiles("dev'1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(
        rows[0].artist + "|" + rows[0].album + "|" + rows[0].fileName + "|" + rows[0].location,
        artist + "|" + album + "|It's so easy.mp3|/l/it's");
    ASSERT_EQ(cache.getArts("dev'1").size(), 1u);
    EXPECT_EQ(cache.getArts("dev'1")[0].getArtist(), artist);
    // removeArt matches on the same quoted device, artist and album.
    cache.removeArt("dev'1", artist, album);
    EXPECT_TRUE(cache.getArts("dev'1").empty());
}

TEST_F(MediaCacheTest, PrimitivesResultCodes) {
    // An empty statement returns -1 instead of throwing; a select over an empty table ends with
    // SQLITE_DONE.
    EXPECT_EQ(cache.prepareAndExecuteQuery("", {}, false), -1);
    EXPECT_EQ(cache.prepareAndExecuteQuery("select * from files", {}, false), SQLITE_DONE);
    try {
        // Whitespace alone compiles to no statement, which executeQuery reports as a CDBException
        // with this fixed message.
        cache.executeQuery("  ");
        FAIL() << "no statement must throw";
    } catch (const media::CDBException& error) {
        EXPECT_EQ(error.message, "ppStmpt was null");
    }
    try {
        cache.prepareAndExecuteQuery("select * from nowhere", {}, false);
        FAIL() << "a missing table must throw";
    } catch (const media::CDBException& error) {
        // The message is SQLite's own error text, while what() gives only the error_db code.
        EXPECT_EQ(error.message, "no such table: nowhere");
        EXPECT_STREQ(error.what(), "error_db");
    }
}

TEST_F(MediaCacheTest, StatementsThatFailToRunThrow) {
    cache.insertFile("d", "A", "X", "1.mp3", "/l/1", "A/X/1.mp3");
    const std::string row = cache.getFiles("d").at(0).rowId;
    // A connection that may not write stands for a read-only or damaged database.
    cache.prepareAndExecuteQuery("PRAGMA query_only = 1", {}, false);
    EXPECT_THROW(cache.insertArt("d", "A", "X"), media::CDBException);
    EXPECT_THROW(cache.insertFile("d", "A", "X", "2.mp3", "/l/2", "A/X/2.mp3"),
                 media::CDBException);
    try {
        cache.removeFileRow(row);
        FAIL() << "a failed removal must throw";
    } catch (const media::CDBException& error) {
        // SQLite's text for the refused write becomes the exception message.
        EXPECT_EQ(error.message, "attempt to write a readonly database");
    }
    // Reading still works, and nothing was changed.
    ASSERT_EQ(cache.getFiles("d").size(), 1u);
    EXPECT_EQ(cache.getFiles("d")[0].fileName, "1.mp3");
}

// The tables here lack the devicepath, conversion and devicesize columns; upgrade must add them
// before the inserts below write those fields.
TEST(MediaCacheOpenTest, CacheOfAnOlderVersionGainsDevicePathsAndConversions) {
    // A cache as versions before device paths made it, with a row they wrote.
    TempDir dir;
    const std::string path = dir.file("db.s3db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(
        db,
        "create table devices (deviceid, devicename, version, synclocation, extra);"
        "create table files (deviceid, artist, album, filename, location, status);"
        "create table arts (deviceid, artist, album, status);"
        "insert into files values ('d', ' AC/DC ', 'Back: in Black', '01.mp3', '/m/1', 0);",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);

    MediaCache cache;
    cache.init(path);
    cache.upgrade();
    // Without conversion and size the row reads back with an empty conversion and size 0; the
    // device path is kept as passed, its " (2)" suffix included.
    cache.insertFile("d", "A", "B", "02.mp3", "/m/2", "A/B/02 (2).mp3");
    cache.insertFile("d", "A", "B", "03.flac", "/m/3", "A/B/03.opus", "opus-128", 4096);
    // The older row reads back with a device path built from its own fields: " AC/DC " is trimmed
    // and its slash becomes an underscore, and the colon in "Back: in Black" does too, giving
    // AC_DC/Back_ in Black/01.mp3.
    std::vector<std::string> found;
    for (const MediaCache::FileRow& row : cache.getFiles("d")) {
        found.push_back(row.artist + "|" + row.fileName + "|" + row.location + "|" +
                        row.devicePath + "|" + row.conversion + "|" +
                        std::to_string(row.deviceSize));
    }
    // The older row reads as the path those versions sent it to, sent as it was.
    EXPECT_EQ(found,
              (std::vector<std::string>{" AC/DC |01.mp3|/m/1|AC_DC/Back_ in Black/01.mp3||0",
                                        "A|02.mp3|/m/2|A/B/02 (2).mp3||0",
                                        "A|03.flac|/m/3|A/B/03.opus|opus-128|4096"}));
}

TEST(MediaCacheOpenTest, MissingFileIsNotCreated) {
    TempDir dir;
    MediaCache cache;
    // init on a missing path throws and leaves no file behind.
    EXPECT_THROW(cache.init(dir.file("db.s3db")), media::CDBException);
    EXPECT_FALSE(std::filesystem::exists(dir.file("db.s3db")));
}

TEST(MediaCacheOpenTest, FileWithoutTablesFailsAtFirstStatement) {
    TempDir dir;
    MediaCache cache;
    // A zero-byte file opens as an empty database, so the failure shows only when upgrade first
    // touches the files table.
    cache.init(dir.write("empty.s3db", ""));
    try {
        cache.upgrade();
        FAIL() << "an empty database must fail its first statement";
    } catch (const media::CDBException& error) {
        EXPECT_EQ(error.message, "no such table: files");
    }
}

TEST(MediaCacheOpenTest, UnopenableFileThrowsInsteadOfExiting) {
    TempDir dir;
    MediaCache cache;
    const std::string path = dir.file("no/such/folder/db.s3db");
    try {
        cache.init(path);
        FAIL() << "opening inside a missing folder must throw";
    } catch (const media::CDBException& error) {
        // The message carries both the path that was opened and SQLite's reason.
        EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
        EXPECT_NE(error.message.find("unable to open database file"), std::string::npos)
            << error.message;
    }
    // Closed again: operations need an open cache and say so.
    EXPECT_THROW(cache.containsDevice("d"), media::CDBException);
    cache.free();
}

}  // namespace
