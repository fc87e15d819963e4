// Pairing and the paired link, end to end: WifiTransfer against the device server on loopback,
// over real sockets, with the keys both sides keep on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "PairedClients.h"
#include "PairingCodes.h"
#include "link/CTcpClient.h"
#include "link/CommandFormatter.h"
#include "link/PairingStore.h"
#include "link/WifiTransfer.h"
#include "media/CMediaException.h"
#include "support/DeviceFixture.h"
#include "support/RecordingProxy.h"

namespace {

using testsupport::DeviceFixture;
using testsupport::RecordingProxy;
using testsupport::TempDir;
using Tree = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Device options for tests that need a device demanding pairing: no files in its root, and pairing
// switched on.
const testsupport::DeviceSetup kPaired{.root = {}, .pairing = true};

// One computer: its own pairing folder, talking to one device port.
class Computer {
  public:
    // Each Computer owns its TempDir, so two Computers never share a pairing folder and one's keys
    // cannot help the other.
    explicit Computer(const std::string& port) : port(port) {}

    // Builds a fresh WifiTransfer each time and drops the previous one; an empty `to` uses the
    // stored port. The pairing folder is set on every transfer, so the keys that pair() saves are
    // the ones a later init() reads.
    WifiTransfer& connect(const std::string& to = {}) {
        transfer = std::make_unique<WifiTransfer>(&cancel);
        transfer->setHost("127.0.0.1");
        transfer->setPort(to.empty() ? port : to);
        transfer->setTimeouts(2000, 5000);
        transfer->setPairingFolder(folder());
        return *transfer;
    }
    bool pair(const std::string& code) { return connect().pair(code); }
    // The kind code of what init() raised, or "none" once it connected.
    std::string tryInit(const std::string& to = {}) {
        try {
            connect(to).init();
            transfer->free();
            return "none";
        } catch (const media::CMediaException& error) {
            return error.what();
        }
    }
    // pair() returning false means the device did not ask for pairing; exceptions come back as
    // their kind code, as in tryInit.
    std::string tryPair(const std::string& code) {
        try {
            return pair(code) ? "paired" : "no pairing needed";
        } catch (const media::CMediaException& error) {
            return error.what();
        }
    }
    std::string folder() const { return dir.file("data/Quillory/pairings"); }

    TempDir dir;
    std::string port;
    int cancel = 0;
    std::unique_ptr<WifiTransfer> transfer;
};

// lstat does not follow a symlink, so a link is judged by its own mode. 07777 keeps only the
// permission bits, and a failed lstat gives 0, which matches neither 0700 nor 0600.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PairingTest, PairsOnceThenSyncsInsideTls) {
    DeviceFixture device({}, kPaired);
    Computer computer(device.port());
    // Before pairing, init() is refused, and pairing then needs a code that the device issued.
    EXPECT_EQ(computer.tryInit(), "error_pairing");
    ASSERT_EQ(computer.tryPair(device.device().issuePairingCode()), "paired");

    // Both sides keep the key where nobody else reads it.
    ASSERT_TRUE(fs::is_directory(computer.folder()));
    EXPECT_EQ(modeOf(computer.folder()), 0700u);
    std::size_t keys = 0;
    for (const auto& entry : fs::directory_iterator(computer.folder())) {
        EXPECT_EQ(modeOf(entry.path()), 0600u);
        ++keys;
    }
    EXPECT_EQ(keys, 1u);
    std::size_t clients = 0;
    // Only the device's client-* files are counted; other files in that folder are left out.
    for (const auto& entry : fs::directory_iterator(device.root() / ".quillory-device")) {
        if (entry.path().filename().string().rfind("client-", 0) != 0) continue;
        EXPECT_EQ(modeOf(entry.path()), 0600u);
        ++clients;
    }
    EXPECT_EQ(clients, 1u);

    // 200,000 bytes are sent inside the paired link and compared byte for byte with the device's
    // copy below.
    const std::string track = computer.dir.write("track.mp3", std::string(200'000, 't'));
    WifiTransfer& transfer = computer.connect();
    transfer.init();
    EXPECT_EQ(transfer.getServerVersionInfo().getName(), "device");
    transfer.syncMedia(track, "Artist", "Album", "track.mp3");
    // Passing false as the last argument checks without refreshing, and the file just sent reports
    // "exists".
    EXPECT_EQ(transfer.checkAndRefreshExisting(track, "Artist", "Album", "track.mp3", false),
              "exists");
    transfer.done();
    transfer.free();
    EXPECT_EQ(device.tree(), (Tree{{"Artist/Album/track.mp3", std::string(200'000, 't')}}));
}

TEST(PairingTest, CodesAreSingleUseAndWrongOnesAreLimited) {
    DeviceFixture device({}, kPaired);
    Computer computer(device.port());
    const std::string code = device.device().issuePairingCode();
    // Makes sure the wrong code differs from the real one, even if the device happened to issue
    // "00000000".
    const std::string wrong = code == "00000000" ? "00000001" : "00000000";
    // Each attempt in order, and what it gives: the last wrong one spends the code, so the
    // right one comes too late; a fresh code pairs, once.
    for (int attempt = 1; attempt < PairingCodes::kMaxWrong; ++attempt) {
        // kMaxWrong - 1 wrong tries, each of them refused; the one on the next line is the
        // kMaxWrong-th.
        EXPECT_EQ(computer.tryPair(wrong), "error_pairing") << attempt;
    }
    EXPECT_EQ(computer.tryPair(wrong), "error_pairing");
    EXPECT_EQ(computer.tryPair(code), "error_pairing") << "the code should be spent";
    EXPECT_EQ(computer.tryInit(), "error_pairing");
    const std::string fresh = device.device().issuePairingCode();
    EXPECT_EQ(computer.tryPair(fresh), "paired");
    EXPECT_EQ(computer.tryPair(fresh), "error_pairing") << "a code pairs once";
    // Only the pairing made with the fresh code lets init() connect; no command wrote a file, so
    // the tree stays empty.
    EXPECT_EQ(computer.tryInit(), "none");
    EXPECT_TRUE(device.tree().empty());
}

TEST(PairingTest, StrangersAndOtherPairingsGetNothing) {
    DeviceFixture device({}, kPaired);
    const std::string deviceId = device.device().settings().deviceId;
    Computer owner(device.port());
    ASSERT_EQ(owner.tryPair(device.device().issuePairingCode()), "paired");
    const std::string track = owner.dir.write("kept.mp3", "kept");
    owner.connect().init();
    owner.transfer->syncMedia(track, "A", "B", "kept.mp3");
    owner.transfer->free();
    const Tree before = device.tree();
    ASSERT_EQ(before.size(), 1u);
    // The pairing the owner saved for this device id; the second forged pairing below reuses its
    // name with a wrong key.
    const PairingStore::Pairing real = *PairingStore(owner.folder()).find(deviceId);

    // Pairings the device never made, or made with another key.
    const PairingStore::Pairing forged[] = {
        {std::string(32, 'a'), std::string(32, 'k')},
        {real.name, std::string(32, 'k')},
    };
    // Each stranger writes a forged pairing into its own folder under the real device id, so its
    // init() presents that pairing to the device.
    for (const PairingStore::Pairing& pairing : forged) {
        Computer stranger(device.port());
        PairingStore(stranger.folder()).save(deviceId, pairing);
        EXPECT_EQ(stranger.tryInit(), "error_pairing") << pairing.name;
    }

    // A plain client is told, and served nothing.
    mycsocks::CTcpClient plain;
    plain.setTimeouts(2000, 3000);
    plain.connectSock("127.0.0.1", device.port());
    plain.sendStr(CommandFormatter::format({{"command", "version"}}));
    EXPECT_NE(plain.receiveLine().find("\"pairing\":\"required\""), std::string::npos);
    const std::string refused =
        "{\"reason\":\"this device needs pairing\",\"response\":\"fail\"}\n";
    // Commands that write, delete, check or end the session all get the same one-line refusal, and
    // the tree checked after them is unchanged.
    const std::map<std::string, std::string> commands[] = {
        {{"command", "syncmedia"},
         {"artist", "A"},
         {"album", "B"},
         {"filename", "x.mp3"},
         {"size", "1"}},
        {{"command", "delete"}, {"artist", "A"}, {"album", "B"}, {"filename", "kept.mp3"}},
        {{"command", "removeplaylists"}},
        {{"command", "check_and_refresh_existing"},
         {"artist", "A"},
         {"album", "B"},
         {"filename", "kept.mp3"},
         {"size", "4"},
         {"dorefresh", "no"}},
        {{"command", "syncplaylist"}, {"filename", "p.m3u"}, {"size", "1"}},
        {{"command", "bye"}},
    };
    for (const auto& command : commands) {
        plain.sendStr(CommandFormatter::format(command));
        EXPECT_EQ(plain.receiveLine(), refused) << command.at("command");
    }
    plain.closeclient();
    EXPECT_EQ(device.tree(), before);

    // A pairing ended on the device is refused too.
    fs::remove(device.root() / ".quillory-device" / ("client-" + real.name));
    EXPECT_EQ(owner.tryInit(), "error_pairing");
}

TEST(PairingTest, ARecordedSessionReplayedWritesNothing) {
    // The same recording against an open device writes the file again: the replay is real.
    for (const bool pairing : {true, false}) {
        // A new device on each pass; only the device on the first pass requires pairing.
        DeviceFixture device({}, {.root = {}, .pairing = pairing});
        Computer computer(device.port());
        if (pairing) {
            ASSERT_EQ(computer.tryPair(device.device().issuePairingCode()), "paired");
        }
        const std::string track = computer.dir.write("track.mp3", std::string(100'000, 'r'));
        // The proxy sits between the computer and the device and records the bytes the client
        // sent.
        RecordingProxy proxy(device.port());
        WifiTransfer& transfer = computer.connect(proxy.port());
        transfer.init();
        transfer.syncMedia(track, "A", "B", "track.mp3");
        transfer.done();
        transfer.free();
        const std::string recorded = proxy.clientBytes();
        ASSERT_EQ(device.tree().size(), 1u);
        // Waits for the device to finish the session before the synced folder is removed, so the
        // tree can show only what the replay did.
        ASSERT_TRUE(device.device().waitUntilIdle(std::chrono::seconds(10)));
        fs::remove_all(device.root() / "A");

        // Plain, the client asked "version" and "starttls"; TLS began after their answers.
        ASSERT_EQ(recorded.find("starttls") != std::string::npos, pairing);
        // The recorded client bytes are sent to the device again; the tree check then tells
        // whether they wrote the file.
        RecordingProxy::replay(device.port(), recorded, pairing ? 2 : 0);
        ASSERT_TRUE(device.device().waitUntilIdle(std::chrono::seconds(10)));
        EXPECT_EQ(device.tree().size(), pairing ? 0u : 1u) << (pairing ? "paired" : "open");
    }
}

TEST(PairingTest, APairedDeviceAnsweringOpenlyIsRefused) {
    std::string deviceId;
    Computer computer("");
    {
        // The real device exists only in this block, and its fixture is gone before the impostor
        // starts, while computer keeps the pairing it made.
        DeviceFixture device({}, kPaired);
        deviceId = device.device().settings().deviceId;
        // The computer was built with an empty port and takes the real device's port here.
        computer.port = device.port();
        ASSERT_EQ(computer.tryPair(device.device().issuePairingCode()), "paired");
    }
    // Another machine posing as the device: its identity, no pairing.
    DeviceOptions impostor;
    // Same device id as the paired device, default options otherwise.
    impostor.deviceId = deviceId;
    DeviceFixture fake(impostor);
    const std::string track = computer.dir.write("secret.mp3", "secret");
    // The computer holds a pairing for this id, so a device answering without pairing is refused
    // as a downgrade before any file is sent.
    EXPECT_EQ(computer.tryInit(fake.port()), "error_downgrade");
    // It heard the handshake and nothing more.
    EXPECT_EQ(DeviceFixture::countCommands(fake.commandLog(), "version"), 1u);
    EXPECT_EQ(fake.commandLog().find("secret"), std::string::npos);
    // A device this computer never paired with is as open as ever.
    Computer other(fake.port());
    EXPECT_EQ(other.tryInit(), "none");
}

}  // namespace
