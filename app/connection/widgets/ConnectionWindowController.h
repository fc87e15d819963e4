// The connection dialog: a window-modal sheet with the address form and the devices that
// announce themselves, a progress view (with Cancel) while an attempt runs on a background
// thread, and an error view. A device that needs pairing brings the form back with a field for
// the code it shows; the next Connect pairs with that code, then connects. On success it keeps the
// device's description from the handshake, with the address and port that attempt was started with,
// and closes. An attempt cannot be stopped once started, so Cancel (or closing the dialog) abandons
// it: its answer is ignored when it comes, and the main thread never waits for it. Main thread,
// except where said.
#pragma once

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "connection/ConnectionAttempt.h"
#include "connection/DetectedDevices.h"
#include "connection/ServerPacket.h"

class DiscoveryReceiver;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

class ConnectionWindowController : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kTypeMessage =
        "Open the Quillory app on your Android phone. Its IP address and port are shown on the "
        "app's main screen: type them below, then connect.";
    static constexpr const char* kDetectedMessage =
        "Android devices were found: choose yours in the list on the right, then connect.";
    static constexpr const char* kPairingMessage =
        "This device needs pairing. Type the pairing code it shows (quillory-device prints one "
        "when it starts, and quillory-device --pair makes a new one), then connect.";

    explicit ConnectionWindowController(QWidget* mainWindow);
    ~ConnectionWindowController() override;

    // Shows the sheet on the main window, the focus in the address field with its text (the
    // device connected last, if any) selected; ended is called with a return code when it
    // closes. Enter in either field connects.
    void showConnWindow(std::function<void(int)> ended);
    void showInputForm();
    // The Connect action: checks the address (DeviceAddress) and the port (DevicePort), then
    // starts one attempt with the address and port typed now, pairing first with the code
    // when the code field is shown and filled; an attempt still running is abandoned.
    void connectToDevice();
    // The progress view's Cancel: abandons the running attempt and shows the form again.
    void cancelAttempt();
    // Shows how the current attempt ended.
    void serverConnectionResult(const ConnectionAttempt::Outcome& outcome);
    void cancelConnectionWindow();

    // Starts listening for announcements (closing any listener still open), unless the
    // environment sets QUILLORY_NO_DISCOVERY; stop ends it.
    void startPacketReceiver();
    void stopPacketReceiver();
    // Records an announcement: appended unless the same host and port is listed already.
    // A device whose announcements stop leaves the list after DetectedDevices::kExpiry.
    void deviceDetected(const ServerPacket& packet);
    // For tests: a shorter expiry; forgets the devices listed.
    void setDetectionExpiry(std::chrono::milliseconds expiry);
    void reloadDetections();

    // The device the last attempt reached, as it described itself, with the address and port
    // that attempt was started with; absent when the last attempt failed.
    const std::optional<ServerConnectInfo>& connectedDevice() const { return device; }
    // Disconnect: no device is connected until the next attempt succeeds. The device stays
    // offered as the last connected one.
    void forgetDevice() { device.reset(); }

    // For tests and the look-and-feel script.
    QDialog* window() const { return connectionWindow; }
    QLineEdit* ipInput() const { return ipField; }
    QLineEdit* portInput() const { return portField; }
    // The pairing code; shown once a device said it needs pairing.
    QLineEdit* codeInput() const { return codeField; }
    bool asksForCode() const;
    QListWidget* detectedTable() const { return tvDetectedServers; }
    QString instruction() const;
    // The engine's message on the error view, and what the user can check under it ("" when
    // there is nothing to add).
    QString errorText() const;
    QString adviceText() const;
    // The last connected device as offered in the form ("" when none is remembered).
    QString lastDeviceText() const;
    // 0 form, 1 progress, 2 error.
    int currentView() const;
    const QList<ServerPacket>& detected() const { return detectedServers; }

    // The settings keys of the last connected device.
    static constexpr const char* kLastHostKey = "lastdevice/host";
    static constexpr const char* kLastPortKey = "lastdevice/port";
    static constexpr const char* kLastNameKey = "lastdevice/name";

  signals:
    // After an attempt's outcome has been shown.
    void attemptFinished(const ConnectionAttempt::Outcome& outcome);
    // After an address was rejected; the alert is open.
    void addressRejected(const QString& message);
    // An abandoned attempt answered; the answer was dropped.
    void abandonedAnswerIgnored(const ConnectionAttempt::Outcome& outcome);

  private:
    // Shows why the typed address or port cannot be tried, in a window-modal alert.
    void rejectAddress(const QString& title, const QString& message);
    // Where an attempt's thread hands its answer: the controller while it lives. The thread
    // keeps a share of it, so a controller that is gone is never touched.
    struct Relay {
        std::mutex mutex;
        ConnectionWindowController* owner = nullptr;
    };

    void tableSelectionChanged();
    void expireDetections();
    void detectedActivated();
    void showView(int index);
    void attemptEnded(int id, const ConnectionAttempt::Outcome& outcome);

    QWidget* mainWindow;
    QDialog* connectionWindow;
    QStackedWidget* currentView_;
    QLabel* connectMessage;
    QLineEdit* ipField;
    QLineEdit* portField;
    QLabel* codeLabel;
    QLineEdit* codeField;
    QListWidget* tvDetectedServers;
    QPushButton* connectButton;
    QPushButton* backButton;
    QPushButton* cancelButton;
    QProgressBar* progressIndic;
    QLabel* textField;
    QLabel* adviceField;
    QLabel* lastDevice;

    std::function<void(int)> ended;
    DetectedDevices detections;
    // The devices as listed in the table, row by row.
    QList<ServerPacket> detectedServers;
    QTimer* expiryTimer;
    std::unique_ptr<DiscoveryReceiver> receiver;
    std::shared_ptr<Relay> relay;
    // The attempt whose answer counts; 0 when none runs. Numbers are never reused.
    int currentAttempt = 0;
    int attemptsStarted = 0;
    std::optional<ServerConnectInfo> device;
};
