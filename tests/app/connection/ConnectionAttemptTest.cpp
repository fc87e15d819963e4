// One connection attempt against the reference device server.
#include "connection/ConnectionAttempt.h"

#include <gtest/gtest.h>

#include "support/DeviceFixture.h"

namespace {

TEST(ConnectionAttemptTest, OnlyAPortFromOneTo65535IsTried) {
    DeviceOptions options;
    options.deviceName = "Pixel";
    testsupport::DeviceFixture device(options);
    // The fixture's server listens on a port it reports as text, which is parsed here so that the
    // out-of-range texts below can be built from it.
    const int port = std::stoi(device.port());
    const ConnectionAttempt::Outcome reached =
        ConnectionAttempt::run(QStringLiteral("127.0.0.1"), QString::number(port));
    ASSERT_TRUE(reached.connected()) << reached.message.toStdString();
    EXPECT_EQ(reached.device->getName(), "Pixel");
    EXPECT_EQ(reached.device->getHost(), "127.0.0.1");
    EXPECT_EQ(reached.device->getPort(), static_cast<uint64_t>(port));
    // One connection, one handshake: the description is its reply.
    const std::string handshake = device.commandLog();
    const std::string kVersion = "\"command\" : \"version\"";
    std::size_t versions = 0;
    // Each search resumes one byte after the last match, so the count is how many version commands
    // the server logged.
    for (std::size_t at = handshake.find(kVersion); at != std::string::npos;
         at = handshake.find(kVersion, at + 1)) {
        ++versions;
    }
    EXPECT_EQ(versions, 1u) << handshake;

    // The resolver would take port + 65536 as the device's own port: no attempt is made.
    for (const QString& text : {QString::number(port + 65536), QStringLiteral("0"),
                                QStringLiteral("http"), QStringLiteral(" %1").arg(port)}) {
        const ConnectionAttempt::Outcome refused =
            ConnectionAttempt::run(QStringLiteral("127.0.0.1"), text);
        EXPECT_EQ(refused.error, media::ErrorKind::Connect) << text.toStdString();
        EXPECT_EQ(refused.message, text + QStringLiteral(" is no port: a port is a number from 1 "
                                                         "to 65535"));
        EXPECT_FALSE(refused.connected()) << text.toStdString();
    }
    // The log is unchanged after the four refusals, so none of those texts reached the server.
    EXPECT_EQ(device.commandLog(), handshake);
}

TEST(ConnectionAttemptTest, AdviceForAConnectionThatCannotBeMade) {
    const struct {
        media::ErrorKind kind;
        const char* advice;
    } cases[] = {
        {media::ErrorKind::Connect, "Is the app open on the phone, and on the same Wi-Fi?"},
        {media::ErrorKind::Disconnect, ""},
        {media::ErrorKind::Communication, ""},
        {media::ErrorKind::Unexpected, ""},
    };
    // Only the Connect kind carries advice; every other kind maps to an empty string, and a
    // failure names the kind by its code.
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectionAttempt::advice(c.kind), QString::fromUtf8(c.advice))
            << media::CMediaException::codeOf(c.kind);
    }
}

}  // namespace
