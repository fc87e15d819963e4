#include "connection/widgets/ConnectionWindowController.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "Announcer.h"
#include "support/DeviceFixture.h"
#include "support/PrivateNetwork.h"
#include "support/WaitFor.h"
#include "support/widgets/AttemptConnection.h"

namespace {

using testsupport::attemptError;
using testsupport::DeviceFixture;
using testsupport::waitFor;

// A TCP port that takes connections into its backlog and never answers: an attempt to it
// waits for the handshake's reply until the port closes, which resets the connections.
class SilentPort {
  public:
    SilentPort() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        number = ntohs(address.sin_port);
    }
    ~SilentPort() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::string port() const { return std::to_string(number); }

  private:
    int fd = -1;
    int number = 0;
};

class ConnectionDialogTest : public testing::Test {
  protected:
    ConnectionDialogTest() : dialog(&window) {
        QSettings().clear();
        window.show();
    }

    QPushButton* button(const QString& text) {
        for (QPushButton* candidate : dialog.window()->findChildren<QPushButton*>()) {
            if (candidate->text() == text && candidate->isVisible()) return candidate;
        }
        return nullptr;
    }

    QMainWindow window;
    ConnectionWindowController dialog;
    int ended = 0;
};

TEST_F(ConnectionDialogTest, ConnectRefuseAndHostName) {
    DeviceOptions options;
    options.deviceName = "Pixel";
    DeviceFixture device(options);
    dialog.showConnWindow([this](int) { ++ended; });
    EXPECT_EQ(dialog.instruction(), QLatin1String(ConnectionWindowController::kTypeMessage));

    EXPECT_EQ(attemptError(dialog, QStringLiteral("127.0.0.1"), device.port()), std::nullopt);
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(dialog.connectedDevice());
    EXPECT_EQ(dialog.connectedDevice()->getName(), "Pixel");
    // The description is the handshake's: the device's protocol comes with it.
    EXPECT_EQ(dialog.connectedDevice()->compareProtocol("1.1"), 1);
    EXPECT_EQ(dialog.connectedDevice()->getHost(), "127.0.0.1");

    // A refused port: the error view shows the engine's message and, under it, what to check;
    // no server info is left, though the earlier attempt had succeeded.
    std::string closedPort;
    {
        DeviceFixture gone;
        closedPort = gone.port();
    }
    dialog.showConnWindow([this](int) { ++ended; });
    EXPECT_EQ(attemptError(dialog, QStringLiteral("127.0.0.1"), closedPort),
              media::ErrorKind::Connect);
    EXPECT_EQ(dialog.currentView(), 2);
    EXPECT_EQ(dialog.errorText(), QStringLiteral("Connection refused"));
    EXPECT_EQ(dialog.adviceText(),
              QStringLiteral("Is the app open on the phone, and on the same Wi-Fi?"));
    EXPECT_FALSE(dialog.connectedDevice());
    dialog.showInputForm();
    EXPECT_EQ(dialog.currentView(), 0);

    // A host name reaches the engine's resolver as typed, and is the address remembered.
    EXPECT_EQ(attemptError(dialog, QStringLiteral("localhost"), device.port()), std::nullopt);
    EXPECT_EQ(ended, 2);
    ASSERT_TRUE(dialog.connectedDevice());
    EXPECT_EQ(dialog.connectedDevice()->getHost(), "localhost");
    EXPECT_EQ(QSettings().value(QLatin1String(ConnectionWindowController::kLastHostKey)),
              QStringLiteral("localhost"));

    // What is neither a name nor an address, and a port that is no number from 1 to 65535
    // (though the resolver would reach the device's port with some), are refused with an
    // alert before any attempt.
    dialog.showConnWindow([this](int) { ++ended; });
    QString rejected;
    QObject::connect(&dialog, &ConnectionWindowController::addressRejected,
                     [&](const QString& message) { rejected = message; });
    const QString addressRule = QStringLiteral(
        "an address is a name such as pixel.local, four numbers separated by dots such as "
        "192.168.1.20, or an IPv6 address such as fe80::1.");
    const QString portRule = QStringLiteral("a port is a number from 1 to 65535.");
    const QString wrapped = QString::number(std::stoi(device.port()) + 65536);
    const struct {
        QString address;
        QString port;
        QString message;
    } refusals[] = {
        {QStringLiteral("my phone"), QString::fromStdString(device.port()),
         QStringLiteral("The address my phone is incorrect: ") + addressRule},
        {QStringLiteral("10.0.0"), QString::fromStdString(device.port()),
         QStringLiteral("The address 10.0.0 is incorrect: ") + addressRule},
        {QStringLiteral("127.0.0.1"), wrapped,
         QStringLiteral("The port %1 is incorrect: ").arg(wrapped) + portRule},
        {QStringLiteral("localhost"), QStringLiteral("abc"),
         QStringLiteral("The port abc is incorrect: ") + portRule},
        {QStringLiteral("::1"), QStringLiteral("0"),
         QStringLiteral("The port 0 is incorrect: ") + portRule},
    };
    for (const auto& refusal : refusals) {
        rejected.clear();
        dialog.ipInput()->setText(refusal.address);
        dialog.portInput()->setText(refusal.port);
        dialog.connectToDevice();
        EXPECT_EQ(rejected, refusal.message) << refusal.address.toStdString();
        EXPECT_EQ(dialog.currentView(), 0) << refusal.address.toStdString();
    }
    dialog.cancelConnectionWindow();
    EXPECT_EQ(ended, 3);
    EXPECT_FALSE(dialog.window()->isVisible());
}

// A remembered device: the dialog opens on its address, selected, and Enter in either field
// connects, wherever the focus came from.
TEST_F(ConnectionDialogTest, RememberedDeviceOpensOnTheAddressAndEnterConnects) {
    DeviceOptions options;
    options.deviceName = "Pixel";
    DeviceFixture device(options);
    QSettings settings;
    settings.setValue(QLatin1String(ConnectionWindowController::kLastHostKey),
                      QStringLiteral("127.0.0.1"));
    settings.setValue(QLatin1String(ConnectionWindowController::kLastPortKey),
                      QString::fromStdString(device.port()));
    settings.setValue(QLatin1String(ConnectionWindowController::kLastNameKey),
                      QStringLiteral("Pixel"));
    const struct {
        const char* what;
        QLineEdit* (ConnectionWindowController::*field)() const;
    } fields[] = {{"address", &ConnectionWindowController::ipInput},
                  {"port", &ConnectionWindowController::portInput}};
    for (const auto& field : fields) {
        dialog.ipInput()->clear();
        dialog.portInput()->clear();
        dialog.showConnWindow([this](int) { ++ended; });
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == dialog.ipInput(); }))
            << field.what;
        EXPECT_EQ(dialog.ipInput()->selectedText(), QStringLiteral("127.0.0.1")) << field.what;
        EXPECT_EQ(dialog.portInput()->text(), QString::fromStdString(device.port()));

        // Through the Connect button into the field, as Tab and Shift+Tab go.
        button(QStringLiteral("C&onnect"))->setFocus(Qt::TabFocusReason);
        (dialog.*field.field)()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), (dialog.*field.field)()) << field.what;
        std::optional<ConnectionAttempt::Outcome> outcome;
        const auto done = QObject::connect(
            &dialog, &ConnectionWindowController::attemptFinished,
            [&](const ConnectionAttempt::Outcome& finished) { outcome = finished; });
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent((dialog.*field.field)(), &enter);
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); })) << field.what;
        QObject::disconnect(done);
        ASSERT_TRUE(outcome && outcome->connected()) << field.what;
        EXPECT_EQ(outcome->device->getName(), "Pixel");
        EXPECT_FALSE(dialog.window()->isVisible()) << field.what;
    }
    EXPECT_EQ(ended, 2);

    // Typing replaces the selected address.
    dialog.showConnWindow([this](int) { ++ended; });
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == dialog.ipInput(); }));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
    QApplication::sendEvent(dialog.ipInput(), &typed);
    EXPECT_EQ(dialog.ipInput()->text(), QStringLiteral("l"));
    dialog.cancelConnectionWindow();
}

TEST_F(ConnectionDialogTest, CancelAbandonAndASecondConnectNeverBlockTheWindow) {
    DeviceOptions options;
    options.deviceName = "Quick";
    DeviceFixture quick(options);
    SilentPort stalled;
    dialog.showConnWindow([this](int) { ++ended; });
    std::optional<ConnectionAttempt::Outcome> finished;
    QObject::connect(&dialog, &ConnectionWindowController::attemptFinished,
                     [&](const ConnectionAttempt::Outcome& outcome) { finished = outcome; });
    QList<ConnectionAttempt::Outcome> ignored;
    QObject::connect(&dialog, &ConnectionWindowController::abandonedAnswerIgnored,
                     [&](const ConnectionAttempt::Outcome& outcome) { ignored << outcome; });

    // Connecting has a way out: Cancel (and Escape) go back to the form while the attempt
    // still hangs.
    const struct {
        const char* what;
        std::function<void()> leave;
    } ways[] = {
        {"Cancel", [&] { button(QStringLiteral("&Cancel"))->click(); }},
        {"Escape",
         [&] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(dialog.window(), &escape);
         }},
    };
    for (const auto& way : ways) {
        dialog.ipInput()->setText(QStringLiteral("127.0.0.1"));
        dialog.portInput()->setText(QString::fromStdString(stalled.port()));
        dialog.connectToDevice();
        ASSERT_EQ(dialog.currentView(), 1) << way.what;
        ASSERT_NE(button(QStringLiteral("&Cancel")), nullptr) << way.what;
        way.leave();
        EXPECT_EQ(dialog.currentView(), 0) << way.what;
        EXPECT_TRUE(dialog.window()->isVisible()) << way.what;
    }

    // A third attempt to the silent port is left running, and a second Connect (to the quick
    // device, typed now) starts at once: the window's thread never waits for the first.
    dialog.connectToDevice();
    ASSERT_EQ(dialog.currentView(), 1);
    dialog.ipInput()->setText(QStringLiteral("127.0.0.1"));
    dialog.portInput()->setText(QString::fromStdString(quick.port()));
    QElapsedTimer clock;
    clock.start();
    dialog.connectToDevice();
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked; }, 2000));
    EXPECT_LT(clock.elapsed(), 2000);
    ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
    EXPECT_TRUE(finished->connected());
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(dialog.connectedDevice());
    EXPECT_EQ(dialog.connectedDevice()->getName(), "Quick");
    EXPECT_EQ(std::to_string(dialog.connectedDevice()->getPort()), quick.port());

    // The abandoned attempts' late answers (the port closes) are ignored: the dialog stays
    // closed, the quick device stays connected, with the address its attempt started with,
    // though the fields now say something else.
    dialog.portInput()->setText(QStringLiteral("1"));
    stalled.close();
    ASSERT_TRUE(waitFor([&] { return ignored.size() == 3; }));
    EXPECT_FALSE(ignored.front().connected());
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(dialog.window()->isVisible());
    ASSERT_TRUE(dialog.connectedDevice());
    EXPECT_EQ(dialog.connectedDevice()->getName(), "Quick");
    EXPECT_EQ(dialog.connectedDevice()->getHost(), "127.0.0.1");
    EXPECT_EQ(std::to_string(dialog.connectedDevice()->getPort()), quick.port());

    // The device connected last is offered the next time, in the fields and in words.
    dialog.ipInput()->clear();
    dialog.portInput()->clear();
    dialog.showConnWindow([this](int) { ++ended; });
    EXPECT_EQ(dialog.ipInput()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog.portInput()->text(), QString::fromStdString(quick.port()));
    EXPECT_TRUE(dialog.lastDeviceText().contains(QStringLiteral("Quick")));

    // A failure shows the error view, where Enter goes Back.
    std::string closedPort;
    {
        DeviceFixture gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(attemptError(dialog, QStringLiteral("127.0.0.1"), closedPort),
              media::ErrorKind::Connect);
    ASSERT_EQ(dialog.currentView(), 2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.window(), &enter);
    EXPECT_EQ(dialog.currentView(), 0);
    dialog.cancelConnectionWindow();
}

TEST_F(ConnectionDialogTest, ListsAnnouncingDevices) {
    if (!testsupport::inPrivateNetwork()) {
        GTEST_SKIP()
            << "joins a multicast group: run in a private network namespace (scripts/test)";
    }
    dialog.showConnWindow([](int) {});
    dialog.startPacketReceiver();
    // A datagram that is not JSON, and one of the wrong types, go first; then two ports of one
    // host, announcing many times.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const unsigned char ttl = 0;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(4446);
    group.sin_addr.s_addr = inet_addr("230.0.0.1");
    for (const char* junk :
         {"not json at all", "[1,2,3]", "{\"ip\":5,\"port\":\"x\",\"product\":1}"}) {
        ::sendto(fd, junk, std::strlen(junk), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    }
    ::close(fd);
    Announcer first("127.0.0.1", 5123, "Kitchen Phone", 0.05, 0, "");
    Announcer second("127.0.0.1", 5124, "Tablet", 0.05, 0, "");
    ASSERT_TRUE(waitFor([&] { return dialog.detected().size() == 2; }));
    // More announcements arrive, each redrawing the list; it stays as it is.
    int redrawn = 0;
    const QMetaObject::Connection counting = QObject::connect(
        dialog.detectedTable()->model(), &QAbstractItemModel::modelReset, [&] { ++redrawn; });
    const bool redrawnEnough = waitFor([&] { return redrawn >= 6; });
    QObject::disconnect(counting);
    ASSERT_TRUE(redrawnEnough);
    ASSERT_EQ(dialog.detected().size(), 2);
    EXPECT_EQ(dialog.detectedTable()->count(), 2);
    // Each row names the device and its address, so that two of one model can be told apart.
    QStringList rows{dialog.detectedTable()->item(0)->text(),
                     dialog.detectedTable()->item(1)->text()};
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Kitchen Phone \u2014 127.0.0.1:5123"),
                                 QStringLiteral("Tablet \u2014 127.0.0.1:5124")}));
    EXPECT_EQ(dialog.instruction(), QLatin1String(ConnectionWindowController::kDetectedMessage));

    const int tablet = dialog.detected()[0].product == QStringLiteral("Tablet") ? 0 : 1;
    dialog.detectedTable()->setCurrentRow(tablet);
    EXPECT_EQ(dialog.ipInput()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog.portInput()->text(), QStringLiteral("5124"));
    // Double-click connects to it (nothing listens there: the error view follows).
    std::optional<ConnectionAttempt::Outcome> outcome;
    auto done = QObject::connect(&dialog, &ConnectionWindowController::attemptFinished,
                                 [&](const ConnectionAttempt::Outcome& o) { outcome = o; });
    emit dialog.detectedTable()->itemActivated(dialog.detectedTable()->item(tablet));
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->connected());
    EXPECT_EQ(outcome->error, media::ErrorKind::Connect);
    QObject::disconnect(done);

    // Shown again, the list starts empty; the devices come back with their next announcement.
    dialog.cancelConnectionWindow();
    dialog.showConnWindow([](int) {});
    EXPECT_TRUE(dialog.detected().isEmpty());
    dialog.startPacketReceiver();
    EXPECT_TRUE(waitFor([&] { return dialog.detected().size() == 2; }));
    dialog.cancelConnectionWindow();
}

TEST_F(ConnectionDialogTest, ForgetsDevicesThatFallSilent) {
    if (!testsupport::inPrivateNetwork()) {
        GTEST_SKIP()
            << "joins a multicast group: run in a private network namespace (scripts/test)";
    }
    dialog.showConnWindow([](int) {});
    dialog.setDetectionExpiry(std::chrono::milliseconds(300));
    dialog.startPacketReceiver();
    std::optional<Announcer> kitchen(std::in_place, "127.0.0.1", 5123, "Kitchen Phone", 0.05, 0,
                                     "");
    std::optional<Announcer> tablet(std::in_place, "127.0.0.1", 5124, "Tablet", 0.05, 0, "");
    ASSERT_TRUE(waitFor([&] { return dialog.detected().size() == 2; }));
    const int tabletRow = dialog.detected()[0].product == QStringLiteral("Tablet") ? 0 : 1;
    dialog.detectedTable()->setCurrentRow(tabletRow);

    // The kitchen phone's app quits: its row goes, the tablet stays chosen.
    kitchen.reset();
    ASSERT_TRUE(waitFor([&] { return dialog.detected().size() == 1; }, 5000));
    EXPECT_EQ(dialog.detected()[0].product, QStringLiteral("Tablet"));
    EXPECT_EQ(dialog.detectedTable()->count(), 1);
    EXPECT_EQ(dialog.detectedTable()->currentRow(), 0);
    EXPECT_EQ(dialog.portInput()->text(), QStringLiteral("5124"));
    EXPECT_EQ(dialog.instruction(), QLatin1String(ConnectionWindowController::kDetectedMessage));

    // Then the tablet's: the list is empty and the dialog asks for an address again.
    tablet.reset();
    ASSERT_TRUE(waitFor([&] { return dialog.detected().isEmpty(); }, 5000));
    EXPECT_EQ(dialog.detectedTable()->count(), 0);
    EXPECT_EQ(dialog.instruction(), QLatin1String(ConnectionWindowController::kTypeMessage));
    dialog.cancelConnectionWindow();
}

}  // namespace

namespace {

TEST_F(ConnectionDialogTest, AsksForThePairingCodeThenPairsAndConnects) {
    DeviceOptions options;
    options.deviceName = "Den";
    DeviceFixture device(options, {.root = {}, .pairing = true});
    const QString code = QString::fromStdString(device.device().issuePairingCode());
    dialog.showConnWindow([this](int) { ++ended; });
    EXPECT_FALSE(dialog.asksForCode());

    // Each step as the user takes it: the code typed (none at first), what the attempt ends
    // with, and the instruction the form shows after it. A wrong code leaves the form asking.
    const struct {
        QString typed;
        std::optional<media::ErrorKind> error;
        QString says;
    } steps[] = {
        {{},
         media::ErrorKind::NeedsPairing,
         QLatin1String(ConnectionWindowController::kPairingMessage)},
        {QStringLiteral("0000 0000"), media::ErrorKind::NeedsPairing,
         QStringLiteral("the pairing code was not accepted")},
        {code.left(4) + QLatin1Char('-') + code.mid(4), std::nullopt, {}},
    };
    for (const auto& step : steps) {
        dialog.codeInput()->setText(step.typed);
        EXPECT_EQ(attemptError(dialog, QStringLiteral("127.0.0.1"), device.port()), step.error)
            << step.typed.toStdString();
        if (!step.error) break;
        EXPECT_EQ(dialog.currentView(), 0);
        EXPECT_TRUE(dialog.asksForCode());
        EXPECT_TRUE(dialog.instruction().contains(step.says)) << dialog.instruction().toStdString();
        EXPECT_TRUE(dialog.codeInput()->text().isEmpty());
    }
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(dialog.connectedDevice());
    EXPECT_EQ(dialog.connectedDevice()->getName(), "Den");

    // Paired, the next connection needs no code, and the form no longer asks for one.
    dialog.showConnWindow([this](int) { ++ended; });
    EXPECT_FALSE(dialog.asksForCode());
    EXPECT_EQ(attemptError(dialog, QStringLiteral("127.0.0.1"), device.port()), std::nullopt);
    EXPECT_EQ(ended, 2);
}

}  // namespace
