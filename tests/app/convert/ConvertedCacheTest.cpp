/*
 * Tests ConvertedCache, a byte-bounded folder of converted files. pathFor names a file by the
 * normalised source path, its size and modification time, and the rule; lookup returns that name
 * only once the file exists. admit evicts the files unused longest, judged by modification time,
 * but never the file being admitted or one pinned by any cache on the same folder. Pins nest.
 * Dot-named .part temporaries are neither counted nor evicted, and the constructor clears those
 * that are long dead.
 */
#include "convert/ConvertedCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/TempDir.h"

namespace {

using Format = ConversionRule::Format;

class ConvertedCacheTest : public testing::Test {
  protected:
    QString path(const QString& name) const {
        return QString::fromStdString(temp.file(name.toStdString()));
    }
    QString folder() const { return path(QStringLiteral("cache")); }
    // A file of size bytes in the cache folder, last used the given seconds ago.
    QString put(const QString& name, int size, int secondsAgo) const {
        QDir().mkpath(folder());
        const QString file = folder() + QLatin1Char('/') + name;
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(size, 'x'));
        out.close();
        age(file, secondsAgo);
        return file;
    }
    // Marks the file as last used the given seconds ago.
    static void age(const QString& file, int secondsAgo) {
        // setFileTime needs an open file; opening read-only leaves the contents alone.
        QFile opened(file);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        ASSERT_TRUE(opened.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                       QFileDevice::FileModificationTime));
    }
    QStringList names() const {
        // Hidden is included so the dot-named .part temporaries are listed.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    testsupport::TempDir temp;
};

TEST_F(ConvertedCacheTest, MakesItsFolderPrivate) {
    // The folder sits one level below a cache folder that does not exist yet; both are created.
    const ConvertedCache cache(1000, folder() + QStringLiteral("/deeper"));
    struct stat facts {};
    ASSERT_EQ(::stat(QFile::encodeName(cache.folder()).constData(), &facts), 0);
    // Only the permission bits are compared: owner only, 0700.
    EXPECT_EQ(facts.st_mode & 0777, 0700U);
}

TEST_F(ConvertedCacheTest, DefaultsToTheUsersCacheFolder) {
    const ConvertedCache cache(ConvertedCache::kDefaultMaxBytes);
    // The default folder is built from XDG_CACHE_HOME.
    EXPECT_EQ(cache.folder(),
              QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")) + "/quillory/converted");
    // 4 GiB, 4294967296 bytes.
    EXPECT_EQ(cache.maxBytes(), qint64(4) << 30);
}

TEST_F(ConvertedCacheTest, NamesAFileBySourceStateAndRule) {
    ConvertedCache cache(1 << 20, folder());
    // a and b have the same contents and size but different paths.
    temp.write("music/a.flac", "first");
    temp.write("music/b.flac", "first");
    const QString a = path(QStringLiteral("music/a.flac"));
    const ConversionRule opus = ConversionRule::lossless(Format::Opus);
    ConversionRule opus96 = opus;
    opus96.kbps = 96;

    const QString name = cache.pathFor(a, opus);
    EXPECT_TRUE(name.startsWith(cache.folder() + QLatin1Char('/')));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".opus")));
    // The path is normalised before naming, so "music/../music" makes no difference.
    EXPECT_EQ(cache.pathFor(path(QStringLiteral("music/../music/a.flac")), opus), name);
    EXPECT_NE(cache.pathFor(path(QStringLiteral("music/b.flac")), opus), name);
    EXPECT_NE(cache.pathFor(a, opus96), name);
    EXPECT_TRUE(cache.pathFor(a, ConversionRule::lossless(Format::Mp3)).endsWith(".mp3"));
    // Off and a missing source both give no name.
    EXPECT_EQ(cache.pathFor(a, ConversionRule()), QString()) << "Off converts nothing";
    EXPECT_EQ(cache.pathFor(path(QStringLiteral("music/none.flac")), opus), QString());

    EXPECT_EQ(cache.lookup(a, opus), QString());
    // Opening for writing creates an empty file; lookup only reports a name whose file exists.
    QFile(name).open(QIODevice::WriteOnly);
    EXPECT_EQ(cache.lookup(a, opus), name);

    // Same size, another modification time: another file.
    age(a, 100);
    // The same five bytes with a time 100 s back give a new name, and the old file is no longer
    // found.
    EXPECT_NE(cache.pathFor(a, opus), name);
    EXPECT_EQ(cache.lookup(a, opus), QString());
    // Another size.
    temp.write("music/b.flac", "second!");
    // b is now seven bytes instead of five, and its two rules still name two files.
    EXPECT_NE(cache.pathFor(path(QStringLiteral("music/b.flac")), opus),
              cache.pathFor(path(QStringLiteral("music/b.flac")), opus96));
}

TEST_F(ConvertedCacheTest, EvictsTheLeastRecentlyUsedButNeverAPinnedFile) {
    // A bound of 3000 bytes: the three 1000-byte files fit exactly.
    ConvertedCache cache(3000, folder());
    put("a.opus", 1000, 400);
    const QString b = put("b.opus", 1000, 300);
    put("c.opus", 1000, 200);
    put(".d.opus.123456.part", 5000, 10);  // being written: neither counted nor evicted

    // Within the bound: nothing goes.
    cache.admit(folder() + "/c.opus");
    // 3000 bytes is not over the bound.
    EXPECT_EQ(names(), (QStringList{".d.opus.123456.part", "a.opus", "b.opus", "c.opus"}));

    // b is in use by a sync; a new file pushes the oldest unpinned one out.
    ASSERT_TRUE(cache.pin(b));
    put("e.opus", 1000, 100);
    // 4000 bytes is over the bound; a, unused for 400 s, is the oldest and goes, while b is
    // pinned.
    cache.admit(folder() + "/e.opus");
    EXPECT_EQ(names(), (QStringList{".d.opus.123456.part", "b.opus", "c.opus", "e.opus"}));

    // Pinning marked b as used just now: c is now the oldest. Pins nest.
    ASSERT_TRUE(cache.pin(b));
    cache.unpin(b);
    put("f.opus", 1000, 50);
    // c, unused for 200 s, is now the oldest and goes.
    cache.admit(folder() + "/f.opus");
    EXPECT_EQ(names(), (QStringList{".d.opus.123456.part", "b.opus", "e.opus", "f.opus"}));

    // Unpinned, b goes like any other once it is the oldest.
    cache.unpin(b);
    // The count drops to zero, and b is aged to 1000 s so it is the oldest.
    age(b, 1000);
    put("g.opus", 1000, 0);
    cache.admit(folder() + "/g.opus");
    EXPECT_EQ(names(), (QStringList{".d.opus.123456.part", "e.opus", "f.opus", "g.opus"}));

    // A file larger than the whole bound stays while it is the one admitted.
    const QString huge = put("huge.opus", 10000, 0);
    // e, f and g all go to make room, while huge stays although it is 10000 bytes against a bound
    // of 3000.
    cache.admit(huge);
    EXPECT_EQ(names(), (QStringList{".d.opus.123456.part", "huge.opus"}));
}

TEST_F(ConvertedCacheTest, APinHeldByAnotherUserOfTheFolderIsRespected) {
    ConvertedCache mine(2000, folder());
    ConvertedCache theirs(2000, folder());
    const QString old = put("old.opus", 1000, 300);
    // Pinning marks old as used now, so age puts it back at 300 s to make it the oldest.
    ASSERT_TRUE(theirs.pin(old));
    age(old, 300);
    put("mid.opus", 1000, 200);
    put("new.opus", 1000, 0);
    // 3000 bytes is over the bound of 2000; old is the oldest but pinned through the other
    // instance, so mid goes instead.
    mine.admit(folder() + "/new.opus");
    EXPECT_EQ(names(), (QStringList{"new.opus", "old.opus"}));
}

TEST_F(ConvertedCacheTest, AFileThatVanishedIsAMiss) {
    ConvertedCache cache(1 << 20, folder());
    temp.write("music/a.flac", "audio");
    const QString a = path(QStringLiteral("music/a.flac"));
    const ConversionRule opus = ConversionRule::lossless(Format::Opus);
    const QString name = cache.pathFor(a, opus);
    QFile(name).open(QIODevice::WriteOnly);
    ASSERT_EQ(cache.lookup(a, opus), name);
    // Removed behind the cache's back.
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_EQ(cache.lookup(a, opus), QString());
    // pin refuses a missing file; unpin and admit then do nothing and create no file.
    EXPECT_FALSE(cache.pin(name));
    cache.unpin(name);
    cache.admit(name);
    EXPECT_EQ(names(), QStringList());
}

TEST_F(ConvertedCacheTest, ClearsTemporariesLeftByConversionsLongDead) {
    // When the cache is built, a temporary three days old is removed and one 60 s old stays; a
    // regular file stays at any age while within the 1 MiB bound.
    put(".old.opus.abcdef.part", 100, 3 * 24 * 60 * 60);
    put(".fresh.opus.abcdef.part", 100, 60);
    put("kept.opus", 100, 3 * 24 * 60 * 60);
    const ConvertedCache cache(1 << 20, folder());
    EXPECT_EQ(names(), (QStringList{".fresh.opus.abcdef.part", "kept.opus"}));
}

}  // namespace
