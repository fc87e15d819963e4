// One connection attempt against the reference device server.
#include "connection/ConnectionAttempt.h"

#include <gtest/gtest.h>

#include "support/DeviceFixture.h"

namespace {

TEST(ConnectionAttemptTest, OnlyAPortFromOneTo65535IsTried) {
    testsupport::DeviceFixture device;
    const int port = std::stoi(device.port());
    std::optional<QMap<QString, QString>> info;
    const StringPair reached =
        ConnectionAttempt::run(QStringLiteral("127.0.0.1"), QString::number(port), info);
    EXPECT_EQ(reached.key, QStringLiteral("success"));
    ASSERT_TRUE(info);
    const std::string handshake = device.commandLog();

    // The resolver would take port + 65536 as the device's own port: no attempt is made.
    for (const QString& text : {QString::number(port + 65536), QStringLiteral("0"),
                                QStringLiteral("http"), QStringLiteral(" %1").arg(port)}) {
        const StringPair refused = ConnectionAttempt::run(QStringLiteral("127.0.0.1"), text, info);
        EXPECT_EQ(refused.key, QStringLiteral("error_connect")) << text.toStdString();
        EXPECT_EQ(refused.value, text + QStringLiteral(" is no port: a port is a number from 1 "
                                                       "to 65535"));
        EXPECT_FALSE(info) << text.toStdString();
    }
    EXPECT_EQ(device.commandLog(), handshake);
}

}  // namespace
