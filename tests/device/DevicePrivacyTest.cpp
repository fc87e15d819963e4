// What the device server tells strangers and what it lets them do: an identity that names
// neither the machine nor the folder, a bound on the bytes it takes, the addresses it serves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "AllowedClients.h"
#include "DeviceServer.h"
#include "PairingCodes.h"
#include "StateFolder.h"
#include "link/CSockException.h"
#include "link/CTcpClient.h"
#include "link/CommandFormatter.h"
#include "link/WifiTransfer.h"
#include "media/CMediaException.h"
#include "support/DeviceFixture.h"

namespace {

using testsupport::DeviceFixture;
using testsupport::TempDir;
using Members = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Opens a fresh connection, sends one version command, and returns the reply's members. Each call
// is a whole handshake of its own, so several calls in one test each reach the server anew.
Members handshake(const std::string& port) {
    int cancel = 0;
    WifiTransfer transfer(&cancel);
    transfer.setHost("127.0.0.1");
    transfer.setPort(port);
    transfer.setTimeouts(2000, 3000);
    transfer.init();
    Members reply = transfer.sendCommand({{"command", "version"}});
    transfer.free();
    return reply;
}

// A file command and its bytes; the last reply line.
std::string upload(mycsocks::CTcpClient& client, const std::string& name, std::size_t size,
                   const std::string& artist = "A", const std::string& album = "B") {
    // The size member tells the server how many raw bytes follow an accepted offer. The bytes are
    // sent only when the first reply is exactly the ok line, so a declined or failed offer returns
    // that reply and leaves the stream at a command boundary.
    client.sendStr(CommandFormatter::format({{"command", "syncmedia"},
                                             {"artist", artist},
                                             {"album", album},
                                             {"filename", name},
                                             {"size", std::to_string(size)}}));
    const std::string first = client.receiveLine();
    if (first != "{\"response\":\"ok\"}\n") return first;
    // The content is size copies of 'x', so a stored file can be checked by its length alone.
    const std::string bytes(size, 'x');
    client.sendData(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return client.receiveLine();
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // lstat looks at the path itself rather than what a link points to. Masking with 07777 keeps
    // only the permission bits, and 0 stands for a path that cannot be examined.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(DevicePrivacyTest, HandshakeNamesNeitherTheMachineNorThePath) {
    TempDir dir;
    // The buffer is zero-filled and gethostname is given one byte less than its size, so the name
    // always ends in a NUL even when it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string firstId;
    // The identity is made once and kept; the label is the folder's name or --name.
    for (const std::string label : {"", "Kitchen"}) {
        // Both passes use the same root path, so the second fixture starts on the state the first
        // one left behind.
        DeviceOptions options;
        options.label = label;
        DeviceFixture device(options, {.root = dir.file("shared-root")});
        const Members reply = handshake(device.port());
        const std::string shown = label.empty() ? "shared-root" : label;
        EXPECT_EQ(reply.at("devicename"), shown);
        EXPECT_EQ(reply.at("synclocation"), shown);
        for (const auto& [key, value] : reply) {
            EXPECT_EQ(value.find(device.root().string()), std::string::npos) << key;
            // A host name of three bytes or fewer is skipped, because so short a string could turn
            // up by chance inside any member's value.
            if (std::string(host).size() > 3) {
                EXPECT_EQ(value.find(host), std::string::npos) << key;
            }
        }
        const std::string id = reply.at("deviceid");
        // A device id is 32 lowercase hexadecimal characters.
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // The first pass records the id and the second must match it, which is why the empty label
        // comes first in the loop.
        if (firstId.empty()) firstId = id;
        EXPECT_EQ(id, firstId) << "the identity survives a restart";
        const fs::path state = device.root() / ".quillory-device";
        // The state folder is expected to be owned-only, 0700, and the id file 0600.
        EXPECT_EQ(modeOf(state), 0700u);
        EXPECT_EQ(modeOf(state / "device-id"), 0600u);
    }
    // Another folder is another device.
    DeviceFixture other;
    EXPECT_NE(handshake(other.port()).at("deviceid"), firstId);
}

TEST(DevicePrivacyTest, StateFolderIsOutOfClientsReach) {
    DeviceFixture device;
    mycsocks::CTcpClient client;
    client.setTimeouts(2000, 3000);
    client.connectSock("127.0.0.1", device.port());
    // The reserved name is offered with an empty artist and album, so the file name alone carries
    // the path into the state folder.
    EXPECT_EQ(upload(client, ".quillory-device/device-id", 3, "", ""),
              "{\"reason\":\".quillory-device is reserved\",\"response\":\"declined\"}\n");
    client.sendStr(CommandFormatter::format({{"command", "delete"},
                                             {"artist", ""},
                                             {"album", ""},
                                             {"filename", ".quillory-device/device-id"}}));
    // The delete above gets no reply of its own. Reading the reply to bye makes sure the server
    // has handled the delete before the file is looked for.
    client.sendStr(CommandFormatter::format({{"command", "bye"}}));
    client.receiveLine();
    client.closeclient();
    EXPECT_TRUE(fs::exists(device.root() / ".quillory-device" / "device-id"));
}

TEST(DevicePrivacyTest, MaxBytesBoundsWhatTheRootHolds) {
    DeviceOptions options;
    options.maxBytes = 10;
    DeviceFixture device(options);
    EXPECT_EQ(handshake(device.port()).at("freebytes"), "10");
    EXPECT_EQ(handshake(device.port()).at("totalbytes"), "10");
    mycsocks::CTcpClient client;
    client.setTimeouts(2000, 3000);
    client.connectSock("127.0.0.1", device.port());
    const std::string ok = "{\"response\":\"ok\"}\n";
    const std::string full = "{\"reason\":\"not enough free space\",\"response\":\"fail\"}\n";
    // Each step: what is sent, and the reply; deleting makes room again, and replacing a
    // file counts only its growth.
    EXPECT_EQ(upload(client, "one.mp3", 6), ok);
    EXPECT_EQ(upload(client, "two.mp3", 6), full);
    EXPECT_EQ(upload(client, "two.mp3", 4), ok);
    EXPECT_EQ(upload(client, "three.mp3", 1), full);
    client.sendStr(CommandFormatter::format(
        {{"command", "delete"}, {"artist", "A"}, {"album", "B"}, {"filename", "one.mp3"}}));
    EXPECT_EQ(upload(client, "three.mp3", 6), ok);
    client.sendStr(CommandFormatter::format({{"command", "bye"}}));
    client.receiveLine();
    client.closeclient();
    EXPECT_EQ(handshake(device.port()).at("freebytes"), "0");
    EXPECT_EQ(device.tree(), (std::map<std::string, std::string>{{"A/B/three.mp3", "xxxxxx"},
                                                                 {"A/B/two.mp3", "xxxx"}}));
}

TEST(DevicePrivacyTest, FileSystemKeepsItsReserve) {
    DeviceFixture device;
    const DeviceStore& store = device.device().store();
    // The reserve is the smaller of a share of the disk and a fixed byte count. The server should
    // leave it out of the free space it reports.
    const uint64_t reserve =
        std::min(store.totalBytes() / DeviceServer::kReserveShare, DeviceServer::kReserveBytes);
    const uint64_t before = store.freeBytes();
    const uint64_t reported = std::stoull(handshake(device.port()).at("freebytes"));
    const uint64_t after = store.freeBytes();
    // The disk is shared with the machine, so its free space moves while the server answers;
    // whatever it was then, the reserve was left out of it.
    EXPECT_LE(reported + reserve, std::max(before, after));
    // The reported space is still above zero, so the reserve does not swallow the whole disk on
    // the machine running the test.
    EXPECT_GT(reported, 0u);
}

TEST(DevicePrivacyTest, AllowedNetworksDecideOnTheClientsAddress) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    ::inet_pton(AF_INET, "192.168.1.20", &v4.sin_addr);
    ::inet_pton(AF_INET6, "fd00::5", &v6.sin6_addr);
    ::inet_pton(AF_INET6, "::ffff:192.168.1.20", &mapped.sin6_addr);
    const auto* four = reinterpret_cast<const sockaddr*>(&v4);
    const auto* six = reinterpret_cast<const sockaddr*>(&v6);
    const auto* sixFour = reinterpret_cast<const sockaddr*>(&mapped);
    const struct {
        std::vector<std::string> networks;
        bool parsed, v4, v6, mapped;
    } cases[] = {
        {{}, true, true, true, true},
        {{"192.168.1.0/24"}, true, true, false, true},
        {{"192.168.1.21"}, true, false, false, false},
        {{"192.168.1.20/32"}, true, true, false, true},
        {{"192.168.0.0/23"}, true, true, false, true},
        {{"192.168.1.128/25"}, true, false, false, false},
        {{"0.0.0.0/0"}, true, true, false, true},
        {{"fd00::/8"}, true, false, true, false},
        {{"10.0.0.0/8", "fd00::5"}, true, false, true, false},
        {{"192.168.1.0/33"}, false, true, true, true},
        {{"fd00::/129"}, false, true, true, true},
        {{"localhost"}, false, true, true, true},
        {{"192.168.1.0/"}, false, true, true, true},
        {{"192.168.1.0/-1"}, false, true, true, true},
    };
    for (const auto& c : cases) {
        AllowedClients allowed;
        bool parsed = true;
        // add is called before the && so every network is still added after one has failed, and
        // parsed ends false if any of them failed.
        for (const std::string& network : c.networks) parsed = allowed.add(network) && parsed;
        const std::string name = c.networks.empty() ? "none" : c.networks.front();
        EXPECT_EQ(parsed, c.parsed) << name;
        EXPECT_EQ(allowed.allows(four), c.v4) << name;
        EXPECT_EQ(allowed.allows(six), c.v6) << name;
        EXPECT_EQ(allowed.allows(sixFour), c.mapped) << name;
    }
}

TEST(DevicePrivacyTest, ClientsFromOtherAddressesGetNothing) {
    for (const auto& [network, served] :
         {std::pair{"127.0.0.0/8", true}, std::pair{"127.0.0.2", false}}) {
        DeviceOptions options;
        ASSERT_TRUE(options.allowed.add(network));
        DeviceFixture device(options);
        mycsocks::CTcpClient client;
        client.setTimeouts(2000, 3000);
        client.connectSock("127.0.0.1", device.port());
        std::string reply;
        try {
            client.sendStr(CommandFormatter::format({{"command", "version"}}));
            reply = client.receiveLine();
        } catch (const mycsocks::CSockException&) {
            // Closed without a word.
        }
        // A refused client gets no line at all, so reply stays empty and holds no deviceid member.
        EXPECT_EQ(reply.find("\"deviceid\"") != std::string::npos, served) << network;
        client.closeclient();
    }
}

}  // namespace

namespace {

// The program as a user runs it: it prints a code at start, and `--pair` makes a fresh one that
// the running server takes in place of the first.
TEST(DevicePrivacyTest, FailedPairingAttemptsOutliveTheServer) {
    TempDir root;
    const StateFolder state(root.path());
    // The code is issued once. Each loop pass below builds a new PairingCodes on the same folder,
    // so the wrong-attempt count can carry over only through the state folder.
    const std::string code = PairingCodes(state).issue();
    // Each attempt is made on a server started anew: the count goes on all the same, and the
    // last wrong attempt spends the code.
    for (int attempt = 1; attempt < PairingCodes::kMaxWrong; ++attempt) {
        PairingCodes restarted(state);
        ASSERT_EQ(restarted.open(), code) << attempt;
        restarted.wrong();
    }
    // After kMaxWrong - 1 wrong attempts the code still opens. The next wrong attempt, the
    // kMaxWrong-th, is the one that spends it.
    EXPECT_EQ(PairingCodes(state).open(), code);
    PairingCodes(state).wrong();
    EXPECT_EQ(PairingCodes(state).open(), std::nullopt);
}

TEST(DevicePrivacyTest, ProgramPrintsACodeAndPairMakesAnotherForTheRunningServer) {
    TempDir dir;
    const std::string root = dir.file("root");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child's standard output goes into the pipe so the test can read the banner and the
        // code line. _exit(127) ends the child at once if exec fails, so it never runs the rest of
        // the test.
        dup2(out[1], 1);
        execl(QUILLORY_DEVICE_BIN, "quillory-device", "--root", root.c_str(), "--listen",
              "127.0.0.1", "--port", "0", "--no-announce", nullptr);
        _exit(127);
    }
    // The parent closes its copy of the write end, so reads see end of file once the child has
    // gone.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char banner[256] = {};
    char announced[256] = {};
    ASSERT_NE(std::fgets(banner, sizeof banner, lines), nullptr);
    ASSERT_NE(std::fgets(announced, sizeof announced, lines), nullptr);
    // The banner starts with a 23-byte listening prefix ending at the colon. Dropping that prefix
    // and the trailing newline leaves the port that the kernel picked.
    const std::string port = std::string(banner).substr(23, std::strlen(banner) - 24);
    const auto codeIn = [](const std::string& line) {
        const std::string prefix = "pairing code: ";
        // rfind with position 0 checks that the line starts with the prefix. The code is the 8
        // characters after it, and any other line yields an empty string, which fails the size
        // checks.
        return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size(), 8) : std::string();
    };
    const std::string first = codeIn(announced);
    ASSERT_EQ(first.size(), 8u) << announced;

    // A second run with --pair on the same root makes the new code. It is expected to print the
    // code line and exit with status 0 while the first process keeps serving.
    FILE* pair = popen((std::string(QUILLORY_DEVICE_BIN) + " --pair --root " + root).c_str(), "r");
    ASSERT_NE(pair, nullptr);
    char made[256] = {};
    ASSERT_NE(std::fgets(made, sizeof made, pair), nullptr);
    EXPECT_EQ(pclose(pair), 0);
    const std::string second = codeIn(made);
    ASSERT_EQ(second.size(), 8u) << made;

    int cancel = 0;
    const std::string folder = dir.file("pairings");
    // Each try is a fresh WifiTransfer, and each reports one of three outcomes. "paired" means
    // pair returned true and "open" means it returned false. Any other string is the what() text
    // of the raised media exception.
    const auto tryPair = [&](const std::string& code) {
        WifiTransfer transfer(&cancel);
        transfer.setHost("127.0.0.1");
        transfer.setPort(port);
        transfer.setTimeouts(2000, 5000);
        transfer.setPairingFolder(folder);
        try {
            return transfer.pair(code) ? std::string("paired") : std::string("open");
        } catch (const media::CMediaException& error) {
            return std::string(error.what());
        }
    };
    // Two codes can be equal by chance. Only when they differ can the first one be checked as no
    // longer accepted.
    if (first != second) {
        EXPECT_EQ(tryPair(first), "error_pairing") << "replaced";
    }
    EXPECT_EQ(tryPair(second), "paired");
    // SIGTERM should end the server with exit status 0.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(lines);
}

}  // namespace
