#include "main/SyncInvoker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/DeviceFixture.h"
#include "environment/DevicePort.h"

namespace {

// The description a sync gets when only the address is known.
ServerConnectInfo at(uint64_t port) {
    ServerConnectInfo device;
    device.setAddress("127.0.0.1", port);
    return device;
}

TEST(SyncInvokerTest, OnlyAPortFromOneTo65535IsSyncedTo) {
    // The port as the program reads it from the user.
    const struct {
        const char* text;
        quint64 number;
    } cases[] = {{"8080", 8080}, {"65535", 65535}, {"  5051abc", 0}, {"+12", 0},
                 {"abc", 0},     {"", 0},          {"65536", 0},     {"99999", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DevicePort::parse(QString::fromUtf8(c.text)).value_or(0), c.number) << c.text;
    }

    // The resolver would take port + 65536 as the device's own port: nothing reaches it.
    testsupport::DeviceFixture device;
    testsupport::TempDir music;
    LibraryTrack track;
    track.artist = QStringLiteral("A");
    track.album = QStringLiteral("B");
    track.filename = QStringLiteral("t.mp3");
    track.sourceFile = QString::fromStdString(music.write("t.mp3", "tune"));
    track.size = 4;
    track.playLists = {QStringLiteral("L")};
    int cancel = 0;
    SyncInvoker invoker(cancel);
    const uint64_t wrapped = std::stoul(device.port()) + 65536;
    const SyncResult result = invoker.sync(at(wrapped), {QStringLiteral("L")}, {track}, {}, {});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, media::ErrorKind::Connect);
    EXPECT_EQ(result.error->message,
              QString::number(wrapped) + QStringLiteral(" is no port: a port is a number from 1 "
                                                        "to 65535"));
    EXPECT_EQ(device.commandLog(), "");
}

TEST(SyncInvokerTest, RunsASyncAndReportsProgressOnTheCallingThread) {
    testsupport::DeviceFixture device;
    testsupport::TempDir music;
    LibraryTrack track;
    track.artist = QStringLiteral("Bj\u00f6rk");
    track.album = QStringLiteral("Post");
    track.filename = QStringLiteral("Army.mp3");
    track.sourceFile = QString::fromStdString(music.write("Army.mp3", "army of me"));
    track.size = 10;
    track.playLists = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

    struct Update {
        std::thread::id thread;
        QString text;
    };
    // Written by the thread that syncs, read only once its sync has returned.
    std::vector<Update> updates;
    const SyncInvoker::Progress progress = [&](int percent, const QString& message) {
        updates.push_back(
            {std::this_thread::get_id(), QStringLiteral("%1 %2").arg(percent).arg(message)});
    };
    const auto threadsOf = [&] {
        std::set<std::thread::id> threads;
        for (const Update& update : updates) threads.insert(update.thread);
        return threads;
    };
    int cancel = 0;
    SyncInvoker invoker(cancel);
    const ServerConnectInfo live = at(std::stoul(device.port()));

    // From the main thread, to a port where no device listens.
    std::string closedPort;
    {
        testsupport::DeviceFixture gone;
        closedPort = gone.port();
    }
    const SyncResult result =
        invoker.sync(at(std::stoul(closedPort)), {QStringLiteral("B")}, {track}, {}, progress);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, media::ErrorKind::Connect);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(threadsOf(), std::set<std::thread::id>{std::this_thread::get_id()});

    // A cancel made before the sync starts is kept: the sync ends as cancelled and nothing
    // reaches the device, not even the handshake.
    updates.clear();
    cancel = 1;
    const SyncResult stopped = invoker.sync(live, {QStringLiteral("B")}, {track}, {}, progress);
    ASSERT_TRUE(stopped.error);
    EXPECT_TRUE(stopped.cancelled());
    EXPECT_EQ(device.commandLog(), "");
    EXPECT_TRUE(device.tree().empty());
    cancel = 0;

    // From a thread of its own, as the session runs it: every report reaches the caller on that
    // thread, before sync returns.
    std::thread::id caller;
    std::optional<SyncResult> ok;
    std::size_t reportedBeforeReturning = 0;
    std::thread syncing([&] {
        caller = std::this_thread::get_id();
        ok = invoker.sync(live, {QStringLiteral("B")}, {track}, {}, progress);
        reportedBeforeReturning = updates.size();
    });
    syncing.join();
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->succeeded()) << ok->error.value_or(SyncError()).message.toStdString();
    EXPECT_EQ(threadsOf(), std::set<std::thread::id>{caller});
    EXPECT_EQ(updates.size(), reportedBeforeReturning);
    EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [](const Update& update) {
        return update.text == QStringLiteral("100 Army.mp3");
    }));
    EXPECT_EQ(device.tree().at("playlists/B.m3u"), "#EXTM3U\n./Björk/Post/Army.mp3");
    EXPECT_EQ(device.tree().at("Björk/Post/Army.mp3"), "army of me");

    // An empty set of tracks still runs a sync, without anyone to report to.
    EXPECT_TRUE(invoker.sync(live, {}, {}, {}, {}).succeeded());
}

}  // namespace
