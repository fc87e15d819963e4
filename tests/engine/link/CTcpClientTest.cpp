/*
 * Checks CTcpClient against a ScriptedPeer on loopback and against a port where nothing listens.
 * Each test connects with connectSock, writes with sendStr or sendData, reads with receiveLine and
 * then closes the client. The results checked are the returned lines, the text of the
 * CSockException that was thrown, and, for connects, the lines written to stderr. A failed
 * connect, send or read shows up as a CSockException whose what() is either the system error text
 * or a message that names the bad input.
 */
#include "link/CTcpClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include "link/CSockException.h"
#include "support/ScriptedPeer.h"

namespace {

using mycsocks::CSockException;
using mycsocks::CTcpClient;
using testsupport::ScriptedPeer;

TEST(CTcpClientTest, LinesEndAtLfOrCr) {
    ScriptedPeer peer("first\nsecond\r\nlast", true);
    CTcpClient client;
    client.connectSock("127.0.0.1", peer.port());
    client.sendStr("hello");
    // Each returned line keeps its terminator, and a lone CR ends a line just as LF does, so
    // "second\r\n" comes back as "second\r" followed by a line holding only "\n".
    EXPECT_EQ(client.receiveLine(), "first\n");
    EXPECT_EQ(client.receiveLine(), "second\r");
    EXPECT_EQ(client.receiveLine(), "\n");
    // The peer closes mid-line: the partial line is lost.
    EXPECT_THROW(client.receiveLine(), CSockException);
    client.closeclient();
    // A second closeclient on an already closed client must not throw, since an exception here
    // would fail the test.
    client.closeclient();
    // The peer saw "hello\n", so sendStr adds the newline to the text it is given.
    EXPECT_EQ(peer.received(), "hello\n");
}

TEST(CTcpClientTest, IPv6LiteralConnects) {
    ScriptedPeer peer("ok\n", true, true);
    CTcpClient client;
    testing::internal::CaptureStderr();
    // stderr is captured around the connect only, and the log line names the address as it was
    // passed, IPv6 literal included.
    client.connectSock("::1", peer.port());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CTCPClient : Client connected to ::1\n"),
              std::string::npos);
    client.sendStr("hi");
    EXPECT_EQ(client.receiveLine(), "ok\n");
    client.closeclient();
}

TEST(CTcpClientTest, FailuresCarryTheSystemText) {
    // A port nobody listens on: bind one, close it, connect to it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The struct is zeroed, so sin_port is 0 and bind lets the kernel choose a free loopback port,
    // which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Once fd is closed below, nothing listens on this port, so a connect to it gets ECONNREFUSED.
    const std::string port = std::to_string(ntohs(address.sin_port));
    ::close(fd);

    CTcpClient client;
    testing::internal::CaptureStderr();
    try {
        client.connectSock("127.0.0.1", port);
        FAIL() << "connect must fail";
    } catch (const CSockException& error) {
        // what() carries only the system text; the context goes to the two stderr lines checked
        // next.
        EXPECT_STREQ(error.what(), "Connection refused");
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("CTCPClient : connect() failed with error: : Connection refused"),
              std::string::npos);
    EXPECT_NE(log.find("CTCPClient : failed to connect error : Connection refused"),
              std::string::npos);

    try {
        client.connectSock("no-such-host.invalid", "80");
        FAIL() << "resolution must fail";
    } catch (const CSockException& error) {
        // Resolver messages differ between systems, so only a non-empty text is required.
        EXPECT_NE(std::string(error.what()), "");
    }
    // Ports that would reach another port are not tried at all.
    for (const std::string bad : {"99999", "65536", "0", "http", "", "-1", "+80", " 80"}) {
        try {
            // "65536" and "99999" are above the range and "0" is below it, while "+80", " 80",
            // "-1", "http" and "" are not plain digits.
            client.connectSock("127.0.0.1", bad);
            ADD_FAILURE() << "port \"" << bad << "\" must be refused";
        } catch (const CSockException& error) {
            EXPECT_EQ(std::string(error.what()), "not a port number (1 to 65535): " + bad);
        }
    }
}

TEST(CTcpClientTest, SendToClosedPeerFailsWithoutSignal) {
    ScriptedPeer peer("", true);
    CTcpClient client;
    client.connectSock("127.0.0.1", peer.port());
    client.sendStr("line");
    peer.received();
    std::string failure;
    // The first sends may still be buffered; one of the next fails with EPIPE or ECONNRESET.
    const std::string block(64 * 1024, 'x');
    // 64 blocks of 64 KiB, 4 MiB in all, are sent, and the loop stops at the first failure.
    // Reaching the check at all shows that the failing send raised no SIGPIPE that would end the
    // process.
    for (int i = 0; i < 64 && failure.empty(); ++i) {
        try {
            client.sendData(block.data(), static_cast<unsigned int>(block.size()));
        } catch (const CSockException& error) {
            failure = error.what();
        }
    }
    EXPECT_TRUE(failure == "Broken pipe" || failure == "Connection reset by peer") << failure;
    client.closeclient();
}

TEST(CTcpClientTest, SilentOrTricklingPeerTimesOut) {
    using std::chrono::milliseconds;
    // The idle limit holds for the whole line: a byte now and then does not extend it.
    for (const milliseconds gap : {milliseconds(0), milliseconds(40)}) {
        // With gap 0 the peer answers nothing; with a gap of 40 ms it sends a 37-byte line. 40 ms
        // is under both limits passed to setTimeouts, so only a limit on the whole line can stop
        // this read.
        ScriptedPeer peer(gap.count() == 0 ? "" : "{\"response\":\"ok\",\"pad\":\"xxxxxxxxxx\"}\n",
                          false, false, gap);
        CTcpClient client;
        client.setTimeouts(1000, 200);
        client.connectSock("127.0.0.1", peer.port());
        client.sendStr("anyone?");
        try {
            const std::string line = client.receiveLine();
            ADD_FAILURE() << "a peer that takes longer than the limit must time out: " << line;
        } catch (const CSockException& error) {
            EXPECT_STREQ(error.what(), "Connection timed out") << gap.count();
        }
        client.closeclient();
    }
}

TEST(CTcpClientTest, EndlessLineIsCut) {
    // The line is 10 bytes longer than kMaxReplyLineBytes and has no terminator.
    ScriptedPeer peer(std::string(mycsocks::kMaxReplyLineBytes + 10, 'x'), true);
    CTcpClient client;
    client.connectSock("127.0.0.1", peer.port());
    client.sendStr("go");
    // Unlike the partial line in LinesEndAtLfOrCr, a line that reaches the limit is returned
    // rather than lost, cut to exactly kMaxReplyLineBytes bytes.
    const std::string line = client.receiveLine();
    EXPECT_EQ(line.size(), mycsocks::kMaxReplyLineBytes);
    EXPECT_EQ(line.back(), 'x');
    client.closeclient();
}

}  // namespace
