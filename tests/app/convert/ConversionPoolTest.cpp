/*
 * Tests ConversionPool against real files. The pool takes one optional job per track (nullopt
 * sends the track as it is), a ConvertedCache, a cancel flag and a thread count. It is started
 * with the order the sender will ask for. Each track is handed out by a blocking take, which the
 * tests always follow with release. The tests check the results' order and lengths, reuse of
 * cached files, how far one thread runs ahead, the cache bound, and that cancel and destruction
 * remove partial files while a missing encoder surfaces as an error.
 */
#include "convert/ConversionPool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <future>
#include <thread>

#include "app/convert/AudioFixtures.h"
#include "convert/AudioConverter.h"
#include "media/CMediaException.h"
#include "support/TempDir.h"

namespace {

using namespace convertfixtures;
using Format = ConversionRule::Format;
using Job = ConversionPool::Job;

class ConversionPoolTest : public testing::Test {
  protected:
    // Paths inside the fixture's temporary directory.
    QString path(const std::string& name) const { return QString::fromStdString(temp.file(name)); }
    QString folder() const { return path("cache"); }
    // The cache folder's files, temporaries included.
    QStringList cached() const {
        // Hidden is included so the dot-named temporaries show up; files only, sorted by name.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Short tones of different lengths, a track each, with the given rule.
    std::vector<std::optional<Job>> tones(int count, const ConversionRule& rule) const {
        std::vector<std::optional<Job>> jobs;
        for (int i = 0; i < count; ++i) {
            // Track i lasts 1000 + 100·i ms, so track 0 is 1000 ms and track 6 is 1600 ms, and
            // each result can be matched to its track by length.
            const QString source = path("music/" + std::to_string(i) + ".flac");
            EXPECT_EQ(makeTone(source, QStringLiteral("flacenc"), 1000 + 100 * i), QString());
            jobs.push_back(Job{source, rule});
        }
        return jobs;
    }
    // Takes and releases every track in order: each file's duration, or its error.
    static QStringList takeAll(ConversionPool& pool, const std::vector<std::size_t>& order) {
        QStringList seen;
        for (std::size_t track : order) {
            const media::ITrackConverter::Ready ready = pool.take(track);
            // An empty location marks a failed track; its error text is recorded instead.
            if (ready.location.empty()) {
                seen << QString::fromStdString(ready.error);
            } else {
                const auto played = discover(QString::fromStdString(ready.location));
                // Rounds to the nearest 100 ms: 1549 gives 1500 and 1551 gives 1600, so small
                // differences in encoded length don't matter.
                seen << (played ? QString::number((played->durationMs + 50) / 100 * 100)
                                : QStringLiteral("unplayable"));
            }
            // Every take is released before the next track is asked for.
            pool.release(track);
        }
        return seen;
    }

    void SetUp() override { QDir().mkpath(path("music")); }

    testsupport::TempDir temp;
    // The flag the pool watches; the tests set it to 1 to cancel.
    int cancel = 0;
    const ConversionRule opus = ConversionRule::lossless(Format::Opus);
};

TEST_F(ConversionPoolTest, HandsFilesInOrderAndSkipsOneThatFails) {
    auto jobs = tones(7, opus);
    // 5000 bytes of a single repeated byte under a .flac name, which the pool must report as
    // undecodable.
    temp.write("music/broken.flac", std::string(5000, '\x33'));
    jobs[3] = Job{path("music/broken.flac"), opus};
    // Track 7 is left out of the order below, so it is never taken.
    jobs.push_back(std::nullopt);  // a track sent as it is
    ConvertedCache cache(1 << 24, folder());

    ConversionPool pool(jobs, cache, cancel, 2);
    // Results come back in this order, so seen[2] is track 3, the broken one.
    const std::vector<std::size_t> order{6, 0, 3, 5, 1, 2, 4};
    pool.start(order);
    const QStringList seen = takeAll(pool, order);
    ASSERT_EQ(seen.size(), 7);
    EXPECT_TRUE(seen[2].startsWith("cannot decode " + path("music/broken.flac") + ": "))
        << seen[2].toStdString();
    // The rest follow the order: 6→1600, 0→1000, 5→1500, 1→1100, 2→1200, 4→1400.
    EXPECT_EQ(seen.mid(0, 2) + seen.mid(3),
              (QStringList{"1600", "1000", "1500", "1100", "1200", "1400"}));
    // The failed track is neither counted nor left behind: six finished files and no .part
    // temporaries.
    EXPECT_EQ(pool.converted(), 6);
    EXPECT_EQ(cached().size(), 6) << "no temporaries left";
}

TEST_F(ConversionPoolTest, ConvertsOnlyWhatTheCacheDoesNotHold) {
    const auto jobs = tones(3, opus);
    ConvertedCache cache(1 << 24, folder());
    const std::vector<std::size_t> order{0, 1, 2};
    std::vector<uint64_t> estimates;
    {
        ConversionPool first(jobs, cache, cancel, 2);
        EXPECT_EQ(first.existing(1), std::string());
        // The estimates are taken before any conversion, when there is no file to measure.
        for (std::size_t i : order) estimates.push_back(first.expectedSize(i));
        first.start(order);
        takeAll(first, order);
        EXPECT_EQ(first.converted(), 3);
    }
    {
        ConversionPool second(jobs, cache, cancel, 2);
        for (std::size_t i : order) {
            const std::string existing = second.existing(i);
            ASSERT_FALSE(existing.empty());
            // For a cached file, the estimate is simply its size on disk.
            EXPECT_EQ(second.expectedSize(i), uint64_t(QFileInfo(existing.c_str()).size()));
            // The estimate left room for the whole file, and not much more.
            EXPECT_GE(estimates[i], second.expectedSize(i));
            EXPECT_LT(estimates[i], second.expectedSize(i) + 100 * 1024);
        }
        second.start(order);
        EXPECT_EQ(takeAll(second, order), (QStringList{"1000", "1100", "1200"}));
        // Nothing is converted, because every track was found in the cache.
        EXPECT_EQ(second.converted(), 0);
    }
    // A changed source and another rule each make a file anew.
    ASSERT_EQ(makeTone(jobs[0]->source, QStringLiteral("flacenc"), 1800), QString());
    auto changed = jobs;
    ConversionRule opus96 = opus;
    opus96.kbps = 96;
    // Only track 2's rule changes, to 96 kbps; track 1 still hits.
    changed[2]->rule = opus96;
    ConversionPool third(changed, cache, cancel, 2);
    EXPECT_EQ(third.existing(0), std::string());
    EXPECT_NE(third.existing(1), std::string());
    EXPECT_EQ(third.existing(2), std::string());
    third.start(order);
    EXPECT_EQ(takeAll(third, order), (QStringList{"1800", "1100", "1200"}));
    EXPECT_EQ(third.converted(), 2);
}

TEST_F(ConversionPoolTest, KeepsWithinItsWindowAndTheCachesBound) {
    // One thread may run two files ahead; the cache holds about three files, but never evicts
    // one the sender has not released.
    const auto jobs = tones(6, opus);
    // A bound of 60000 bytes.
    ConvertedCache cache(3 * 20000, folder());
    ConversionPool pool(jobs, cache, cancel, 1);
    const std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
    pool.start(order);
    for (std::size_t track : order) {
        const auto ready = pool.take(track);
        ASSERT_FALSE(ready.location.empty()) << ready.error;
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(ready.location)));
        // When track k is handed out, at most k + 2 conversions have finished; for track 0, two.
        EXPECT_LE(pool.converted(), int(track) + 2);
        pool.release(track);
    }
    EXPECT_EQ(pool.converted(), 6);
    qint64 total = 0;
    for (const QString& name : cached()) total += QFileInfo(folder() + "/" + name).size();
    // With every track released, eviction has brought the folder within the bound.
    EXPECT_LE(total, cache.maxBytes());
}

TEST_F(ConversionPoolTest, TakeHonoursCancel) {
    // Ten minutes of 8 kHz mono, long enough that the conversion is still running when cancel is
    // set.
    ASSERT_EQ(makeTone(path("music/long.wav"), QStringLiteral("wavenc"), 600000, 8000, 1),
              QString());
    ConvertedCache cache(1 << 26, folder());
    std::vector<std::optional<Job>> jobs{Job{path("music/long.wav"), opus}};
    // The pool is built and taken on another thread so this one can set cancel while take blocks.
    // The lambda returns true only if take ends with a CCancelException.
    auto taking = std::async(std::launch::async, [&] {
        ConversionPool pool(jobs, cache, cancel, 1);
        pool.start({0});
        try {
            pool.take(0);
        } catch (const media::CCancelException&) {
            return true;
        }
        return false;
    });
    // Cancel once the conversion is under way.
    for (int i = 0; i < 2000 && cached().isEmpty(); ++i) {
        ASSERT_EQ(taking.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout);
    }
    // atomic_ref because the pool reads cancel from other threads while this one writes it.
    std::atomic_ref<int>(cancel).store(1);
    ASSERT_EQ(taking.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(taking.get());
    // The partial output is gone as well.
    EXPECT_EQ(cached(), QStringList());
}

TEST_F(ConversionPoolTest, DestroyingItStopsItsConversions) {
    ASSERT_EQ(makeTone(path("music/long.wav"), QStringLiteral("wavenc"), 600000, 8000, 1),
              QString());
    ConvertedCache cache(1 << 26, folder());
    auto pool = std::make_unique<ConversionPool>(
        std::vector<std::optional<Job>>{Job{path("music/long.wav"), opus}}, cache, cancel, 1);
    pool->start({0});
    for (int i = 0; i < 2000 && cached().isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(cached().isEmpty());
    // Reset runs on another thread, so a destructor that never returns fails the 10-second wait
    // instead of hanging the test.
    auto destroying = std::async(std::launch::async, [&] { pool.reset(); });
    ASSERT_EQ(destroying.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(cached(), QStringList());
}

TEST_F(ConversionPoolTest, AMissingEncoderStopsTheSync) {
    const ConversionRule aac = ConversionRule::lossless(Format::Aac);
    // missingElements names the absent elements; an empty text means an encoder is there and the
    // test is skipped.
    const QString missing = AudioConverter::missingElements(aac);
    if (missing.isEmpty()) GTEST_SKIP() << "an AAC encoder is installed here";
    ConvertedCache cache(1 << 24, folder());
    ConversionPool pool(tones(1, aac), cache, cancel, 1);
    pool.start({0});
    // take must throw a CMediaException whose message is exactly the missing-elements text; a
    // cancel or a successful take fails the test.
    try {
        pool.take(0);
        FAIL() << "took a file no encoder could make";
    } catch (const media::CCancelException&) {
        FAIL() << "not a cancel";
    } catch (const media::CMediaException& e) {
        EXPECT_EQ(e.message, missing.toStdString());
    }
}

}  // namespace
