// One sync session driven as the window and quillory-sync drive it, against the reference
// device server and a library of playlist files in a temporary folder.
#include "main/SyncSession.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "main/SyncSettings.h"
#include "support/DeviceFixture.h"
#include "support/WaitFor.h"

namespace {

using testsupport::DeviceFixture;
using testsupport::waitFor;

// Every test gets a fresh fixture: the constructor clears QSettings, and music is a new temporary
// folder that library() fills with music/ and lists/ subfolders.
class SyncSessionTest : public testing::Test {
  protected:
    // Runs before each test, so choices stored by an earlier test cannot change this session's
    // behaviour.
    SyncSessionTest() { QSettings().clear(); }

    // A folder of M3U playlists, each track a small file of its own name.
    QString library(const std::map<std::string, std::vector<std::string>>& playlists) {
        // Each playlist becomes lists/<name>.m3u, with one relative line "../music/<track>" per
        // track. Each track is a file holding "bytes of <track>". For example, {"Mix", {"one.mp3",
        // "two.mp3"}} writes two track files and a two-line Mix.m3u.
        for (const auto& [name, tracks] : playlists) {
            std::string list;
            for (const std::string& track : tracks) {
                music.write("music/" + track, "bytes of " + track);
                list += "../music/" + track + "\n";
            }
            music.write("lists/" + name + ".m3u", list);
        }
        // Returns the lists folder, which is what a request takes as its library.
        return QString::fromStdString(music.file("lists"));
    }

    // Builds a request aimed at the fixture on loopback. std::stoul throws if the fixture's port
    // string is not numeric.
    static SyncSession::Request to(const DeviceFixture& device, const QString& library,
                                   const QStringList& playlists) {
        SyncSession::Request request;
        request.device.setAddress("127.0.0.1", std::stoul(device.port()));
        request.library = library;
        request.playlists = playlists;
        return request;
    }

    testsupport::TempDir music;
};

// Everything the session reports, in order, for one start.
struct Events {
    // A textual log of the signals in the order they arrived, so a whole run can be compared with
    // one expected list.
    QStringList events;
    // Every percent reported, in order, even though only the first report adds an entry to events.
    QList<int> percents;
    // Empty until finished is emitted; tests wait on it to know the session has ended.
    std::optional<SyncResult> result;
};

// The lambdas capture run by reference and have no context object, so run must outlive every
// signal the session emits. The tests keep both as locals in the same scope.
void follow(SyncSession& session, Events& run) {
    QObject::connect(
        &session, &SyncSession::libraryRead, [&run](const LibraryGuard::Reading& reading) {
            // An empty reading logs just "read ", as the unreadable-library case expects.
            run.events << QStringLiteral("read ") + reading.names.join(QLatin1Char(','));
        });
    QObject::connect(&session, &SyncSession::heldBack,
                     [&run](const LibraryGuard::Decision& decision, const LibraryGuard::Reading&) {
                         // Confirm logs "asked"; any other verdict logs "refused". Either word is
                         // followed by the missing playlist names.
                         run.events << (decision.verdict == LibraryGuard::Verdict::Confirm
                                            ? QStringLiteral("asked ")
                                            : QStringLiteral("refused ")) +
                                           decision.missing.join(QLatin1Char(','));
                     });
    QObject::connect(
        &session, &SyncSession::deviceDescribed, [&run](const ServerConnectInfo& device) {
            run.events << QStringLiteral("device ") + QString::fromStdString(device.getName());
        });
    QObject::connect(&session, &SyncSession::progress, [&run](int percent, const QString&) {
        // Only the first progress report is logged, so the expected order does not depend on how
        // many reports a sync sends.
        if (run.percents.isEmpty()) run.events << QStringLiteral("progress");
        run.percents << percent;
    });
    QObject::connect(&session, &SyncSession::finished, [&run](const SyncResult& result) {
        run.result = result;
        // A failure logs its error code, for example "ended error_cancel" after a cancel.
        run.events << (result.succeeded() ? QStringLiteral("finished")
                                          : QStringLiteral("ended ") + result.error->code());
    });
}

TEST_F(SyncSessionTest, SyncsWhatTheLibraryHoldsAndReportsInOrder) {
    DeviceOptions options;
    options.deviceName = "Phone";
    DeviceFixture device(options);
    const QString lists = library({{"Mix", {"one.mp3", "two.mp3"}}, {"Other", {"three.mp3"}}});
    const struct {
        const char* what;
        bool every;
        bool describe;
        QStringList events;
        // With only Mix named, the device holds one.mp3, two.mp3 and Mix, so 3. With every
        // playlist it holds three tracks and two playlists, so 5.
        std::size_t files;  // on the device afterwards, playlists included
    } cases[] = {
        {"named playlists",
         false,
         false,
         {QStringLiteral("read Mix,Other"), QStringLiteral("progress"), QStringLiteral("finished")},
         3},
        // Told the address only, the session names the device before anything is sent.
        {"every playlist, the device described",
         true,
         true,
         {QStringLiteral("read Mix,Other"), QStringLiteral("device Phone"),
          QStringLiteral("progress"), QStringLiteral("finished")},
         5},
    };
    // All cases share one device and one library, so the second case's file count also includes
    // what the first case sent.
    for (const auto& c : cases) {
        SyncSession session;
        Events run;
        follow(session, run);
        session.setDescribeDevice(c.describe);
        // The request names only Mix; everyPlaylist = true makes the session read Other as well,
        // as the expected "read Mix,Other" shows.
        SyncSession::Request request = to(device, lists, {QStringLiteral("Mix")});
        request.everyPlaylist = c.every;
        session.start(request);
        // Allows up to 30 s for a real transfer to the fixture.
        ASSERT_TRUE(waitFor([&] { return run.result.has_value(); }, 30000)) << c.what;
        EXPECT_TRUE(run.result->succeeded()) << c.what;
        EXPECT_EQ(run.events, c.events) << c.what;
        EXPECT_EQ(run.percents.last(), 100) << c.what;
        EXPECT_EQ(device.tree().size(), c.files) << c.what;
    }
}

// A Cancel pressed while the library is still being read is never lost: the sync ends as
// cancelled and nothing reaches the device.
TEST_F(SyncSessionTest, CancelWhileReadingEndsTheSyncBeforeAnythingIsSent) {
    DeviceFixture device;
    const QString lists = library({{"Mix", {"one.mp3"}}});
    SyncSession session;
    Events run;
    follow(session, run);
    session.start(to(device, lists, {QStringLiteral("Mix")}));
    // The cancel is called before the event loop has run, so it lands while the library is still
    // being read.
    session.cancel();
    ASSERT_TRUE(waitFor([&] { return run.result.has_value(); }));
    EXPECT_EQ(run.events,
              (QStringList{QStringLiteral("read Mix"), QStringLiteral("ended error_cancel")}));
    EXPECT_TRUE(run.result->cancelled());
    EXPECT_EQ(run.result->summary.sent, 0);
    // An empty command log means no request reached the server at all.
    EXPECT_EQ(device.commandLog(), "");
    EXPECT_TRUE(device.tree().empty());
}

TEST_F(SyncSessionTest, HeldBackSyncsWaitForTheAnswer) {
    DeviceFixture device;
    const QString lists = library({{"Keep", {"one.mp3"}}});
    const struct {
        const char* what;
        QString library;
        bool proceed;
        QStringList events;
    } cases[] = {
        {"a library that cannot be read is refused",
         QString::fromStdString(music.file("nowhere/Library.xml")),
         false,
         {QStringLiteral("read "), QStringLiteral("refused ")}},
        {"a missing playlist asks; Cancel ends the sync",
         lists,
         false,
         {QStringLiteral("read Keep"), QStringLiteral("asked Gone")}},
        {"a missing playlist asks; Continue syncs without it",
         lists,
         true,
         {QStringLiteral("read Keep"), QStringLiteral("asked Gone"), QStringLiteral("progress"),
          QStringLiteral("finished")}},
    };
    for (const auto& c : cases) {
        SyncSession session;
        Events run;
        follow(session, run);
        // Gone is not in the library, so the session holds the sync back and asks about it.
        session.start(to(device, c.library, {QStringLiteral("Keep"), QStringLiteral("Gone")}));
        // Two events, the reading and the held-back decision, mean the session is now waiting for
        // an answer.
        ASSERT_TRUE(waitFor([&] { return run.events.size() == 2; })) << c.what;
        if (c.proceed) {
            session.proceed();
            ASSERT_TRUE(waitFor([&] { return run.result.has_value(); }, 30000)) << c.what;
            EXPECT_TRUE(run.result->succeeded()) << c.what;
        } else {
            session.cancel();
            // Nothing follows the answer: no result, nothing on the device.
            session.proceed();
            // Lets any queued work run before the test checks that no result and no command
            // followed.
            QCoreApplication::processEvents();
            EXPECT_FALSE(run.result.has_value()) << c.what;
            EXPECT_EQ(device.commandLog(), "") << c.what;
        }
        EXPECT_EQ(run.events, c.events) << c.what;
    }
    // Of the three cases, only the Continue case sent anything, so one.mp3 must appear exactly
    // once.
    EXPECT_EQ(device.tree().count("unknown/unknown/one.mp3"), 1u);
}

// Both speed choices come from the settings, where an earlier version's one switch is honoured
// once.
TEST(SyncSettingsTest, EachChoiceHasItsKeyAndTheOldSwitchIsCarriedOver) {
    const struct {
        const char* what;
        std::map<const char*, bool> stored;
        bool pipelining;
        bool resendArt;
    } cases[] = {
        {"nothing stored", {}, true, false},
        {"the old switch off", {{"fastsync", false}}, false, true},
        {"the old switch on", {{"fastsync", true}}, true, false},
        {"the new keys win", {{"fastsync", false}, {"pipelining", true}}, true, false},
        {"each key alone", {{"pipelining", false}, {"resendart", true}}, false, true},
    };
    for (const auto& c : cases) {
        // Each case starts from empty settings, so the previous case's migrated keys cannot leak
        // into it.
        QSettings().clear();
        for (const auto& [key, value] : c.stored) QSettings().setValue(QLatin1String(key), value);
        // The first reads are what carry the old fastsync value over. With fastsync off and no new
        // keys, pipelining is false and resendArt is true. When pipelining is already stored,
        // resendArt stays false.
        EXPECT_EQ(SyncSettings::pipelining(), c.pipelining) << c.what;
        EXPECT_EQ(SyncSettings::resendArt(), c.resendArt) << c.what;
        // Carried over once: the old key is gone, and the new ones hold its meaning.
        EXPECT_FALSE(QSettings().contains(QStringLiteral("fastsync"))) << c.what;
        // Read again after the removal, the migrated value still holds.
        EXPECT_EQ(SyncSettings::pipelining(), c.pipelining) << c.what;
    }
}

}  // namespace
