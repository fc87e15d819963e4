#include "main/SyncInvoker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/DeviceFixture.h"

namespace {

TEST(SyncInvokerTest, OnlyAPortFromOneTo65535IsSyncedTo) {
    const struct {
        const char* text;
        quint64 number;
    } cases[] = {{"8080", 8080}, {"65535", 65535}, {"  5051abc", 0}, {"+12", 0},
                 {"abc", 0},     {"", 0},          {"65536", 0},     {"99999", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SyncInvoker::portNumber(QString::fromUtf8(c.text)), c.number) << c.text;
    }

    // The resolver would take port + 65536 as the device's own port: nothing reaches it.
    testsupport::DeviceFixture device;
    testsupport::TempDir music;
    ITunesMediaFileObc track;
    track.artist = QStringLiteral("A");
    track.album = QStringLiteral("B");
    track.filename = QStringLiteral("t.mp3");
    track.sourceFile = QString::fromStdString(music.write("t.mp3", "tune"));
    track.size = 4;
    track.playLists = {QStringLiteral("L")};
    NotificationCenter center;
    SyncInvoker invoker(center);
    const QString wrapped = QString::number(std::stoi(device.port()) + 65536);
    const SyncResult result =
        invoker.sync(QStringLiteral("127.0.0.1"), wrapped, {QStringLiteral("L")}, {track}, {});
    EXPECT_EQ(result.type(), QStringLiteral("error_connect"));
    EXPECT_EQ(result.message(),
              wrapped + QStringLiteral(" is no port: a port is a number from 1 to 65535"));
    EXPECT_EQ(device.commandLog(), "");
}

TEST(SyncInvokerTest, RunsASyncAndPostsUpdatesOnTheCallingThread) {
    testsupport::DeviceFixture device;
    testsupport::TempDir music;
    ITunesMediaFileObc track;
    track.artist = QStringLiteral("Bj\u00f6rk");
    track.album = QStringLiteral("Post");
    track.filename = QStringLiteral("Army.mp3");
    track.sourceFile = QString::fromStdString(music.write("Army.mp3", "army of me"));
    track.size = 10;
    track.playLists = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

    NotificationCenter center;
    struct Update {
        std::thread::id thread;
        QString text;
    };
    // Written by the thread that syncs, read only once its sync has returned.
    std::vector<Update> updates;
    center.addObserver(QStringLiteral("update"), [&](const Notification& n) {
        updates.push_back({std::this_thread::get_id(),
                           QStringLiteral("%1 %2")
                               .arg(n.userInfo.value(QStringLiteral("percent")).toInt())
                               .arg(n.userInfo.value(QStringLiteral("message")).toString())});
    });
    const auto threadsOf = [&] {
        std::set<std::thread::id> threads;
        for (const Update& update : updates) threads.insert(update.thread);
        return threads;
    };
    SyncInvoker invoker(center);
    const QMap<QString, QString> info{{QStringLiteral("deviceid"), QStringLiteral("d1")}};
    const QString port = QString::fromStdString(device.port());

    // From the main thread, to a port where no device listens.
    std::string closedPort;
    {
        testsupport::DeviceFixture gone;
        closedPort = gone.port();
    }
    const SyncResult result =
        invoker.sync(QStringLiteral("127.0.0.1"), QString::fromStdString(closedPort),
                     {QStringLiteral("B")}, {track}, info);
    EXPECT_EQ(result.result, QStringLiteral("exception"));
    EXPECT_EQ(result.type(), QStringLiteral("error_connect"));
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(threadsOf(), std::set<std::thread::id>{std::this_thread::get_id()});

    // From a thread of its own, as the window runs it: every report reaches the observers on
    // that thread, before sync returns.
    updates.clear();
    invoker.cancelSync();  // before the sync starts: lost, the sync resets the flag
    std::thread::id caller;
    std::optional<SyncResult> ok;
    std::size_t reportedBeforeReturning = 0;
    std::thread syncing([&] {
        caller = std::this_thread::get_id();
        ok = invoker.sync(QStringLiteral("127.0.0.1"), port, {QStringLiteral("B")}, {track}, info);
        reportedBeforeReturning = updates.size();
    });
    syncing.join();
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->succeeded()) << ok->message().toStdString();
    EXPECT_FALSE(ok->exceptionDetails.has_value());
    EXPECT_EQ(threadsOf(), std::set<std::thread::id>{caller});
    EXPECT_EQ(updates.size(), reportedBeforeReturning);
    EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [](const Update& update) {
        return update.text == QStringLiteral("100 Army.mp3");
    }));
    EXPECT_EQ(device.tree().at("playlists/B.m3u"), "#EXTM3U\n./Björk/Post/Army.mp3");
    EXPECT_EQ(device.tree().at("Björk/Post/Army.mp3"), "army of me");

    // An empty set of tracks still runs a sync.
    EXPECT_TRUE(invoker.sync(QStringLiteral("127.0.0.1"), port, {}, {}, info).succeeded());
}

}  // namespace
