/*
 * Tests WifiTransfer against a fixture device server and, where exact replies are needed, a
 * ScriptedPeer. Each test points a transfer at the server's port, runs init for the handshake,
 * calls the operations under test and ends with free. The tests then check the device's command
 * log, its stored file tree, the returned replies, or the kind code and message raised. Connected
 * sets up the host, port and timeouts for a transfer. raised turns any media exception into one
 * comparable string, so the failure cases are written as table rows.
 */
#include "link/WifiTransfer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "link/LinkLimits.h"
#include "media/CMediaException.h"
#include "support/DeviceFixture.h"
#include "support/ScriptedPeer.h"

namespace {

using testsupport::DeviceFixture;
using testsupport::ScriptedPeer;
using testsupport::TempDir;

// The exact line the handshake writes, as the fixture's command log records it. Keys are separated
// by four spaces and the line ends in " \n", so any test that compares whole logs starts with it.
const std::string kVersionLine =
    "{    \"command\" : \"version\",    \"number\" : \"quillorymacbeta\" } \n";

// An empty fault leaves the fault script unparsed, so withFault("", protocol) is a healthy device
// that speaks the given protocol version.
DeviceOptions withFault(const std::string& fault, const std::string& protocol = "2.0") {
    DeviceOptions options;
    options.protocol = protocol;
    if (!fault.empty()) options.fault.parse(fault);
    return options;
}

// A transfer connected to the fixture (handshake done).
struct Connected {
    // The transfer watches the caller's cancel flag when one is given, else its own member. Tests
    // that cancel pass their own flag so they can set it from outside.
    explicit Connected(DeviceFixture& device, int* flag = nullptr)
        : transfer(flag ? flag : &cancel) {
        transfer.setHost("127.0.0.1");
        transfer.setPort(device.port());
        transfer.setTimeouts(2000, 5000);
    }
    // Declared before transfer, so it already holds 0 when transfer is built with its address.
    int cancel = 0;
    WifiTransfer transfer;
};

// The kind code and message of what the call raised, or "none".
std::string raised(const std::function<void()>& call) {
    // Only media exceptions are caught. Anything else escapes and fails the test, and a call that
    // returns normally gives "none".
    try {
        call();
    } catch (const media::CMediaException& error) {
        // what() carries the kind code and message carries the text, giving for example
        // "error_refused: go away".
        return std::string(error.what()) + ": " + error.message;
    }
    return "none";
}

TEST(WifiTransferTest, HandshakeDescribesTheDevice) {
    DeviceOptions options;
    options.deviceId = "dev-42";
    options.deviceName = "Bench Phone";
    options.syncLocation = "/sdcard/Music";
    options.versionName = "2.3";
    options.versionCode = "23";
    DeviceFixture device(options);
    Connected link(device);
    link.transfer.init();
    const ServerConnectInfo& info = link.transfer.getServerVersionInfo();
    EXPECT_EQ(info.getDeviceId(), "dev-42");
    EXPECT_EQ(info.getName(), "Bench Phone");
    EXPECT_EQ(info.getSyncLocation(), "/sdcard/Music");
    EXPECT_EQ(info.getVersion(), "2.3");
    EXPECT_EQ(info.getVersionCode(), "23");
    EXPECT_EQ(info.getPackage(), "com.quillory.device");
    // A result of 0 means the device speaks exactly 2.0.
    EXPECT_EQ(info.compareProtocol("2.0"), 0);

    // The connection dialog's second "version" exchange returns the whole reply.
    std::map<std::string, std::string> reply =
        link.transfer.sendCommand({{"command", "version"}, {"number", "quillorymacbeta"}});
    // The storage's figures change with the machine's disk: there, and read as the handshake
    // read them; the rest byte for byte.
    ASSERT_EQ(reply.count("freebytes"), 1u);
    ASSERT_EQ(reply.count("totalbytes"), 1u);
    // Total bytes must equal the parsed reply value. Free bytes may change between the two
    // exchanges, so only their presence is checked.
    EXPECT_EQ(info.getTotalBytes(), std::stoull(reply["totalbytes"]));
    EXPECT_TRUE(info.getFreeBytes().has_value());
    reply.erase("freebytes");
    reply.erase("totalbytes");
    EXPECT_EQ(reply, (std::map<std::string, std::string>{{"response", "ok"},
                                                         {"versionname", "2.3"},
                                                         {"versioncode", "23"},
                                                         {"package", "com.quillory.device"},
                                                         {"deviceid", "dev-42"},
                                                         {"devicename", "Bench Phone"},
                                                         {"synclocation", "/sdcard/Music"},
                                                         {"extra", ""},
                                                         {"server.protocol.version", "2.0"}}));
    link.transfer.free();
    // Only the two version lines appear: free writes nothing to the device, unlike done, which
    // sends "bye".
    EXPECT_EQ(device.commandLog(), kVersionLine + kVersionLine);
}

// For each case the device speaks the given protocol. "1.0" yields no device id, read as
// "unknown". Only "2.1" compares at or above "2.0", so only it counts as newer; "1.1" does not.
TEST(WifiTransferTest, OlderDeviceApps) {
    for (const auto& [protocol, id, newer] :
         {std::tuple{"1.0", "unknown", false}, {"1.1", "", false}, {"2.1", "", true}}) {
        DeviceFixture device(withFault("", protocol));
        Connected link(device);
        link.transfer.init();
        const ServerConnectInfo& info = link.transfer.getServerVersionInfo();
        if (std::string(id) == "unknown") {
            EXPECT_EQ(info.getDeviceId(), "unknown");
        }
        EXPECT_EQ(info.compareProtocol("2.0") >= 0, newer) << protocol;
    }
}

TEST(WifiTransferTest, EachOperationsBytesOnTheWire) {
    DeviceFixture device;
    TempDir local;
    const std::string track = local.write("t.mp3", std::string(2500, 't'));
    const std::string art = local.write("a.jpg", "jpeg");
    const std::string playlist = local.write("Mix.m3u", "#EXTM3U\n./A/B/t.mp3");
    Connected link(device);
    link.transfer.init();
    // Folder names arrive cleaned; the existence check gets the library's names.
    link.transfer.syncMedia(track, "Bj\xc3\xb6rk", "Post _Live_", "01 t.mp3");
    link.transfer.syncArt(art, "Bj\xc3\xb6rk", "Post _Live_", "AlbumArt.jpg");
    link.transfer.syncPlaylist(playlist, "Mix.m3u");
    // The existence check sends the album name with its quotes JSON-escaped, unlike the cleaned
    // folder names of the sync calls. It also sends the local file's size, and the bool becomes
    // dorefresh "yes" or "no".
    EXPECT_EQ(link.transfer.checkAndRefreshExisting(track, "Bj\xc3\xb6rk", "Post \"Live\"",
                                                    "01 t.mp3", true),
              "exists");
    EXPECT_EQ(link.transfer.checkAndRefreshExisting(track, "Bj\xc3\xb6rk", "Post \"Live\"",
                                                    "02 gone.mp3", false),
              "doesnotexist");
    link.transfer.remove("Bj\xc3\xb6rk", "Post _Live_", "01 t.mp3");
    link.transfer.removePlaylists();
    link.transfer.done();
    link.transfer.free();

    const std::string artist = "\"artist\" : \"Bj\xc3\xb6rk\"";
    const std::string album = "\"album\" : \"Post _Live_\"";
    const std::string raw = "\"album\" : \"Post \\\"Live\\\"\"";
    // In every line the keys come in alphabetical order: album, artist, command, dorefresh,
    // filename, size. The playlist size 19 is "#EXTM3U" (7) plus the newline (1) plus
    // "./A/B/t.mp3" (11).
    EXPECT_EQ(device.commandLog(),
              kVersionLine + "{    " + album + ",    " + artist +
                  ",    \"command\" : \"syncmedia\",    \"filename\" : \"01 t.mp3\",    "
                  "\"size\" : \"2500\" } \n"
                  "{    " +
                  album + ",    " + artist +
                  ",    \"command\" : \"syncart\",    \"filename\" : \"AlbumArt.jpg\",    "
                  "\"size\" : \"4\" } \n"
                  "{    \"command\" : \"syncplaylist\",    \"filename\" : \"Mix.m3u\",    "
                  "\"size\" : \"19\" } \n"
                  "{    " +
                  raw + ",    " + artist +
                  ",    \"command\" : \"check_and_refresh_existing\",    \"dorefresh\" : "
                  "\"yes\",    \"filename\" : \"01 t.mp3\",    \"size\" : \"2500\" } \n"
                  "{    " +
                  raw + ",    " + artist +
                  ",    \"command\" : \"check_and_refresh_existing\",    \"dorefresh\" : "
                  "\"no\",    \"filename\" : \"02 gone.mp3\",    \"size\" : \"2500\" } \n"
                  "{    " +
                  album + ",    " + artist +
                  ",    \"command\" : \"delete\",    \"filename\" : \"01 t.mp3\" } \n"
                  "{    \"command\" : \"removeplaylists\" } \n"
                  "{    \"command\" : \"bye\" } \n");
    // The delete removed the track (and nothing else); the playlists are gone.
    EXPECT_EQ(
        device.tree(),
        (std::map<std::string, std::string>{{"Bj\xc3\xb6rk/Post _Live_/AlbumArt.jpg", "jpeg"}}));
}

// The sizes sit on and beside 1024, 65536 and 131072, plus empty and larger files. Any off-by-one
// in splitting a file into pieces would show up as a wrong stored body.
TEST(WifiTransferTest, FileSizesAroundTheChunk) {
    DeviceFixture device;
    TempDir local;
    Connected link(device);
    link.transfer.init();
    using Reply = media::IMediaTransfer::Reply;
    std::map<std::string, std::string> expected;
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1500, 65535, 65536, 65537, 131072, 300000};
    // One file at a time, then each offered before the previous file's reply is read.
    for (const bool ahead : {false, true}) {
        std::size_t id = 0;
        for (const std::size_t size : sizes) {
            std::string bytes(size, '\0');
            // Each byte depends on both its offset and the file size, so bytes that are shifted,
            // repeated or taken from another file don't match.
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
            const std::string name = std::to_string(size) + (ahead ? ".ahead" : ".bin");
            expected["A/B/" + name] = bytes;
            if (!ahead) {
                link.transfer.syncMedia(local.write(name, bytes), "A", "B", name);
                continue;
            }
            // The offer for this file goes out while the previous file's byte reply is still
            // pending. The loop then reads that reply and this offer's reply, and the bytes go
            // last.
            link.transfer.sendOffer(++id, false, local.write(name, bytes), "A", "B", name);
            while (link.transfer.pending() > 0) {
                const Reply reply = link.transfer.readReply();
                EXPECT_EQ(reply.status, Reply::Status::Ok) << name;
            }
            link.transfer.sendBytes(id);
        }
        // Reads what is still pending: in ahead mode, the last file's byte reply.
        while (link.transfer.pending() > 0) {
            EXPECT_EQ(link.transfer.readReply().status, Reply::Status::Ok);
        }
    }
    link.transfer.free();
    // The ".bin" and ".ahead" names keep the two rounds apart, so the tree must hold all twenty
    // files byte for byte.
    EXPECT_EQ(device.tree(), expected);
}

TEST(WifiTransferTest, BadRepliesReadAlikeForCommandsAndFiles) {
    TempDir local;
    const std::string track = local.write("t.mp3", "abc");
    const struct {
        std::string fault;
        std::string onInit;       // what the handshake raised
        std::string onSyncMedia;  // what a file's offer raised
    } cases[] = {
        {"refuse:%s:go away", "error_refused: go away", "error_refused: go away"},
        {"garbage:%s", "error_communication: json parse failed : this is not json\n",
         "error_communication: json parse failed : this is not json\n"},
        {"no-response:%s",
         "error_communication: reply without a response : {\"status\":\"none\"}\n",
         "error_communication: reply without a response : {\"status\":\"none\"}\n"},
        {"other-response:%s", "none", "error_refused: the device declined t.mp3"},
        {"close:%s", "error_disconnect: Connection reset by peer",
         "error_disconnect: Connection reset by peer"},
    };
    for (const auto& c : cases) {
        // The fault template is split at "%s" so the command name can be put in. For example,
        // "refuse:%s:go away" becomes "refuse:version:go away" for the handshake and
        // "refuse:syncmedia:go away" for the offer.
        const std::string fault = c.fault.substr(0, c.fault.find("%s"));
        const std::string rest = c.fault.substr(c.fault.find("%s") + 2);
        {
            DeviceFixture device(withFault(fault + "version" + rest));
            Connected link(device);
            // An answer other than ok during the handshake raises nothing ("none"); during a file
            // offer it is a refusal naming the file.
            EXPECT_EQ(raised([&] { link.transfer.init(); }), c.onInit) << c.fault;
        }
        {
            DeviceFixture device(withFault(fault + "syncmedia" + rest));
            Connected link(device);
            link.transfer.init();
            EXPECT_EQ(raised([&] { link.transfer.syncMedia(track, "A", "B", "t.mp3"); }),
                      c.onSyncMedia)
                << c.fault;
            link.transfer.free();
            EXPECT_TRUE(device.tree().empty()) << c.fault;  // declined or failed: nothing stored
        }
    }
}

// An answer other than ok leaves the handshake's reply map empty, so the device id falls back to
// "unknown".
TEST(WifiTransferTest, AnswerOtherThanOkEmptiesTheMap) {
    DeviceFixture device(withFault("other-response:version"));
    Connected link(device);
    link.transfer.init();
    EXPECT_EQ(link.transfer.getServerVersionInfo().getDeviceId(), "unknown");
}

TEST(WifiTransferTest, ConnectionClosedMidFile) {
    TempDir local;
    const std::string track = local.write("t.mp3", std::string(200000, 't'));
    // Each fault closes the connection at a different point: after the check's reply, after the
    // offer's reply, part way through the bytes (1500), or before the reply that follows the
    // bytes.
    for (const std::string fault :
         {"close-after-reply:syncmedia", "close-after-bytes:syncmedia:1500",
          "close-before-second-reply:syncmedia", "close-after-reply:check_and_refresh_existing"}) {
        DeviceFixture device(withFault(fault));
        Connected link(device);
        link.transfer.init();
        // The check runs first, so a fault on check_and_refresh_existing ends the call before
        // syncMedia is reached.
        const std::string result = raised([&] {
            link.transfer.checkAndRefreshExisting(track, "A", "B", "t.mp3", true);
            link.transfer.syncMedia(track, "A", "B", "t.mp3");
        });
        // rfind with position 0 is a prefix test. Only the kind code is fixed, because the
        // system's error text follows it.
        EXPECT_EQ(result.rfind("error_disconnect: ", 0), 0u) << fault << " gave " << result;
        link.transfer.free();
        // No file under its real name and no partial file left behind.
        EXPECT_TRUE(device.tree().empty()) << fault;
    }
}

TEST(WifiTransferTest, UnreachableDevice) {
    int flag = 0;
    WifiTransfer transfer(&flag);
    std::string port;
    {
        // The port is kept after the server is gone, so connecting to it is refused rather than
        // timing out.
        DeviceFixture device;  // stopped at the end of the block: nobody listens on its port
        port = device.port();
    }
    transfer.setHost("127.0.0.1");
    transfer.setPort(port);
    EXPECT_EQ(raised([&] { transfer.init(); }), "error_connect: Connection refused");
    // ".invalid" is a reserved name that never resolves. Only the prefix is checked because the
    // resolver's message varies.
    transfer.setHost("no-such-device.invalid");
    EXPECT_EQ(raised([&] { transfer.init(); }).rfind("error_connect: ", 0), 0u);
}

TEST(WifiTransferTest, CancelBeforeAFileClosesTheConnection) {
    TempDir local;
    const std::string track = local.write("t.mp3", std::string(5000, 't'));
    // Both nonzero values of the flag count as a cancel.
    for (const int value : {1, 2}) {
        DeviceFixture device;
        int flag = 0;
        Connected link(device, &flag);
        link.transfer.init();
        // Set only after init, so the handshake completes and the cancel hits the file transfer.
        flag = value;
        EXPECT_EQ(raised([&] { link.transfer.syncMedia(track, "A", "B", "t.mp3"); }),
                  "error_cancel: operation canceled by user..");
        // The server is free again at once: it serves one client at a time.
        flag = 0;
        // A second client on the same fixture succeeds only because the cancelled connection was
        // already closed.
        Connected next(device);
        next.transfer.init();
        next.transfer.syncMedia(track, "A", "B", "t.mp3");
        next.transfer.free();
        EXPECT_EQ(device.tree().size(), 1u);
        // The cancelled connection is closed: using it fails.
        EXPECT_EQ(raised([&] { link.transfer.removePlaylists(); }).rfind("error_disconnect", 0),
                  0u);
    }
}

TEST(WifiTransferTest, FileThatChangesSizeIsNeverSentShortOrLong) {
    // The file is 5000 bytes when offered, then shrinks to 1000 or grows to 9000 before its bytes
    // are sent.
    for (const std::size_t newSize : {std::size_t{1000}, std::size_t{9000}}) {
        TempDir local;
        const std::string track = local.write("t.mp3", std::string(5000, 't'));
        // The handshake's reply and the offer's.
        const std::string ok = "{\"response\":\"ok\"}\n";
        // Two ok lines: the first answers the handshake and the second the offer.
        ScriptedPeer peer(ok + ok, false);
        int flag = 0;
        WifiTransfer transfer(&flag);
        transfer.setHost("127.0.0.1");
        transfer.setPort(peer.port());
        transfer.init();
        // The file changes after its size went out and before its bytes do.
        transfer.sendOffer(1, false, track, "A", "B", "t.mp3");
        // Changes the size after the offer carried 5000 and before sendBytes reads the file.
        std::filesystem::resize_file(track, newSize);
        EXPECT_EQ(transfer.readReply().status, media::IMediaTransfer::Reply::Status::Ok);
        const std::string result = raised([&] { transfer.sendBytes(1); });
        EXPECT_EQ(result, "error: the file changed while it was sent: " + track) << newSize;
        // The connection was closed before any byte of the file: nothing follows the command.
        const std::string received = peer.received();
        // The last bytes the peer got are the end of the offer line, so none of the file's bytes
        // followed it.
        EXPECT_EQ(received.substr(received.size() - 3), "} \n") << newSize;
    }
}

// Shared with the signal handler, which cannot take arguments: the flag to set and whether a
// signal should cancel.
std::atomic<int*> signalledFlag{nullptr};
std::atomic<bool> signalCancels{false};

void onSignal(int) {
    // atomic_ref lets the handler store into the plain int the transfer watches, from signal
    // context on the sending thread.
    if (signalCancels.load()) std::atomic_ref<int>(*signalledFlag.load()).store(1);
}

TEST(WifiTransferTest, SignalsDuringABlockedSendAreRetriedOrCancel) {
    TempDir local;
    // Far more than the socket buffers hold, to a device that reads slowly: the sender spends
    // its time blocked in send, where a signal breaks the call.
    const std::string track = local.write("t.mp3", std::string(32 * 1024 * 1024, 't'));
    // The fixture is set to read slowly on syncmedia, and the 32 MiB file fills the socket
    // buffers, so send blocks.
    DeviceFixture device(withFault("slow:syncmedia:8000000"));
    int flag = 0;
    Connected link(device, &flag);
    link.transfer.init();

    struct sigaction action {};
    action.sa_handler = onSignal;  // no SA_RESTART, as a program's Ctrl-C handler
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);
    signalledFlag = &flag;
    signalCancels = false;
    // The signaller aims at this thread, the one that runs syncMedia, so the blocked send is the
    // call the signal breaks.
    const pthread_t sender = pthread_self();
    std::atomic<bool> finished{false};
    // For a second the signals only interrupt; then one of them stands for a Ctrl-C.
    std::thread signaller([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!finished) {
            // For the first second the handler changes nothing. The transfer must retry the
            // interrupted send instead of failing, and afterwards the next signal sets the flag.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) signalCancels = true;
            pthread_kill(sender, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const std::string result = raised([&] { link.transfer.syncMedia(track, "A", "B", "t.mp3"); });
    finished = true;
    signaller.join();
    // Puts back the earlier SIGUSR1 handler so later tests don't run onSignal.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, "error_cancel: operation canceled by user..");
}

TEST(WifiTransferTest, UnopenableLocalFileAfterOk) {
    DeviceFixture device;
    TempDir local;
    const std::string track = local.write("t.mp3", "abc");
    Connected link(device);
    link.transfer.init();
    std::filesystem::permissions(track, std::filesystem::perms::none);
    // Root ignores file permissions, so the test can only run when the file really cannot be
    // opened.
    const bool rootCanRead = std::fopen(track.c_str(), "rb") != nullptr;
    if (rootCanRead) GTEST_SKIP() << "running as root: every file can be opened";
    // The device already answered ok to the offer; the failure comes when the local file is opened
    // for its bytes.
    EXPECT_EQ(raised([&] { link.transfer.syncMedia(track, "A", "B", "t.mp3"); }),
              "error: file could not be opened: " + track);
}

TEST(WifiTransferTest, RepliesNoDeviceAppSends) {
    const struct {
        std::string reply;
        std::string result;
    } cases[] = {
        {"[1,2]\n", "error_communication: reply is not a JSON object : [1,2]\n"},
        {"\"ok\"\n", "error_communication: reply is not a JSON object : \"ok\"\n"},
        {"{\"response\":\"ok\",\"deviceid\":7,\"extra\":true,\"devicename\":null}\n", "7|true|"},
        {"{\"response\":\"ok\",\"deviceid\":[1]}\n",
         "error_communication: reply member deviceid is not text : "
         "{\"response\":\"ok\",\"deviceid\":[1]}\n"},
        {"{\"response\":{\"a\":1}}\n",
         "error_communication: reply member response is not text : {\"response\":{\"a\":1}}\n"},
        {"{\"response\":\"ok\"} // trailing words\n", "unknown||unknown"},
        // Nested past the reader's limit: once a crash of the whole program.
        {std::string(1000, '[') + "\n",
         "error_communication: json parse failed : " + std::string(1000, '[') + "\n"},
        {"{\"response\":\"ok\",\"extra\":" + std::string(100, '[') + "\n",
         "error_communication: json parse failed : {\"response\":\"ok\",\"extra\":" +
             std::string(100, '[') + "\n"},
        {std::string(mycsocks::kMaxReplyLineBytes + 5, ' '),
         "error_communication: reply line exceeds 1048576 bytes without a line end"},
    };
    // Each case serves one raw reply line to the handshake and expects either the raised error or
    // the fields read.
    for (const auto& c : cases) {
        ScriptedPeer peer(c.reply, true);
        int flag = 0;
        WifiTransfer transfer(&flag);
        transfer.setHost("127.0.0.1");
        transfer.setPort(peer.port());
        std::string result = raised([&] { transfer.init(); });
        // When init succeeds the result is device id, extra and name joined by "|". For example,
        // number 7 reads as "7", true as "true" and null as empty, giving "7|true|".
        if (result == "none") {
            const ServerConnectInfo& info = transfer.getServerVersionInfo();
            result = info.getDeviceId() + "|" + info.getExtra() + "|" + info.getName();
        }
        EXPECT_EQ(result, c.result) << c.reply.substr(0, 80);
        // free runs after either outcome, so each case's connection is closed before the next peer
        // starts.
        transfer.free();
    }
}

}  // namespace
