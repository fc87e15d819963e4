#include "connection/widgets/ConnectionWindowController.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "connection/ConnectionAttempt.h"
#include "connection/DeviceAddress.h"
#include "connection/DiscoveryReceiver.h"
#include "connection/PeerText.h"
#include "environment/DevicePort.h"
#include "main/widgets/SheetDialog.h"

namespace {
enum View { kForm = 0, kProgress = 1, kError = 2 };
}  // namespace

ConnectionWindowController::ConnectionWindowController(QWidget* mainWindow)
    : QObject(mainWindow), mainWindow(mainWindow), relay(std::make_shared<Relay>()) {
    relay->owner = this;
    // Escape while connecting abandons the attempt, as Cancel does; elsewhere it closes.
    connectionWindow = new SheetDialog(mainWindow, [this] {
        if (currentView_->currentIndex() == kProgress) {
            cancelAttempt();
        } else {
            cancelConnectionWindow();
        }
    });
    connectionWindow->setWindowTitle(tr("Connect to your Android device"));
    connectionWindow->setWindowModality(Qt::WindowModal);
    connectionWindow->setMinimumSize(620, 300);

    // The form: instruction, address and port on the left, detected devices on the right.
    auto* form = new QWidget;
    connectMessage = new QLabel;
    // It may carry a device's words (why a pairing was refused): never markup.
    connectMessage->setTextFormat(Qt::PlainText);
    connectMessage->setWordWrap(true);
    ipField = new QLineEdit;
    ipField->setPlaceholderText(QStringLiteral("192.168.1.20"));
    portField = new QLineEdit;
    portField->setPlaceholderText(QStringLiteral("5051"));
    // Made the default by showView, once the button belongs to the dialog: made default before,
    // the dialog never learns it, and Enter in a field presses nothing once the focus has left
    // the button.
    connectButton = new QPushButton(tr("C&onnect"));
    auto* close = new QPushButton(tr("C&lose"));
    close->setAutoDefault(false);
    // Devices whose announcements stopped leave the list; checked every second while listening.
    expiryTimer = new QTimer(this);
    expiryTimer->setInterval(1000);
    QObject::connect(expiryTimer, &QTimer::timeout, this,
                     &ConnectionWindowController::expireDetections);
    tvDetectedServers = new QListWidget;
    tvDetectedServers->setSelectionMode(QAbstractItemView::SingleSelection);
    tvDetectedServers->setToolTip(tr("Double-click a device to connect to it"));
    lastDevice = new QLabel;
    lastDevice->setTextFormat(Qt::PlainText);
    lastDevice->setWordWrap(true);
    lastDevice->hide();
    auto* ipLabel = new QLabel(tr("&Address:"));
    ipLabel->setBuddy(ipField);
    auto* portLabel = new QLabel(tr("&Port:"));
    portLabel->setBuddy(portField);
    codeField = new QLineEdit;
    codeField->setPlaceholderText(QStringLiteral("12345678"));
    codeLabel = new QLabel(tr("Pairing &code:"));
    codeLabel->setBuddy(codeField);
    auto* fields = new QFormLayout;
    fields->addRow(ipLabel, ipField);
    fields->addRow(portLabel, portField);
    fields->addRow(codeLabel, codeField);
    codeLabel->hide();
    codeField->hide();
    auto* formButtons = new QHBoxLayout;
    formButtons->addStretch();
    formButtons->addWidget(close);
    formButtons->addWidget(connectButton);
    auto* left = new QVBoxLayout;
    left->addWidget(connectMessage);
    left->addWidget(lastDevice);
    left->addLayout(fields);
    left->addStretch();
    left->addLayout(formButtons);
    auto* right = new QVBoxLayout;
    auto* detectedLabel = new QLabel(tr("&Detected devices:"));
    detectedLabel->setBuddy(tvDetectedServers);
    right->addWidget(detectedLabel);
    right->addWidget(tvDetectedServers);
    auto* formLayout = new QHBoxLayout(form);
    formLayout->addLayout(left, 3);
    formLayout->addLayout(right, 2);

    // The progress view.
    auto* progress = new QWidget;
    progressIndic = new QProgressBar;
    progressIndic->setRange(0, 0);
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->addStretch();
    progressLayout->addWidget(new QLabel(tr("Connecting to the device...")));
    progressLayout->addWidget(progressIndic);
    progressLayout->addStretch();
    cancelButton = new QPushButton(tr("&Cancel"));
    auto* progressButtons = new QHBoxLayout;
    progressButtons->addStretch();
    progressButtons->addWidget(cancelButton);
    progressLayout->addLayout(progressButtons);

    // The error view.
    auto* error = new QWidget;
    textField = new QLabel;
    textField->setTextFormat(Qt::PlainText);
    textField->setWordWrap(true);
    adviceField = new QLabel;
    adviceField->setTextFormat(Qt::PlainText);
    adviceField->setWordWrap(true);
    backButton = new QPushButton(tr("&Back"));
    auto* errorClose = new QPushButton(tr("C&lose"));
    errorClose->setAutoDefault(false);
    auto* errorButtons = new QHBoxLayout;
    errorButtons->addStretch();
    errorButtons->addWidget(errorClose);
    errorButtons->addWidget(backButton);
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addWidget(new QLabel(tr("Could not connect:")));
    errorLayout->addWidget(textField);
    errorLayout->addWidget(adviceField);
    errorLayout->addStretch();
    errorLayout->addLayout(errorButtons);

    currentView_ = new QStackedWidget;
    currentView_->addWidget(form);
    currentView_->addWidget(progress);
    currentView_->addWidget(error);
    auto* sheetLayout = new QVBoxLayout(connectionWindow);
    sheetLayout->addWidget(currentView_);

    QObject::connect(connectButton, &QPushButton::clicked, this,
                     &ConnectionWindowController::connectToDevice);
    QObject::connect(codeField, &QLineEdit::returnPressed, this,
                     &ConnectionWindowController::connectToDevice);
    QObject::connect(close, &QPushButton::clicked, this,
                     &ConnectionWindowController::cancelConnectionWindow);
    QObject::connect(errorClose, &QPushButton::clicked, this,
                     &ConnectionWindowController::cancelConnectionWindow);
    QObject::connect(backButton, &QPushButton::clicked, this,
                     &ConnectionWindowController::showInputForm);
    QObject::connect(cancelButton, &QPushButton::clicked, this,
                     &ConnectionWindowController::cancelAttempt);
    QObject::connect(tvDetectedServers, &QListWidget::itemSelectionChanged, this,
                     &ConnectionWindowController::tableSelectionChanged);
    // Double-click (or Enter) on a detected device connects to it.
    QObject::connect(tvDetectedServers, &QListWidget::itemActivated, this,
                     &ConnectionWindowController::detectedActivated);
}

ConnectionWindowController::~ConnectionWindowController() {
    stopPacketReceiver();
    // Attempts still running find no owner when they end; nothing here waits for them.
    const std::lock_guard<std::mutex> lock(relay->mutex);
    relay->owner = nullptr;
}

void ConnectionWindowController::showConnWindow(std::function<void(int)> callback) {
    ended = std::move(callback);
    showInputForm();
    connectMessage->setText(QLatin1String(kTypeMessage));
    codeLabel->hide();
    codeField->hide();
    codeField->clear();
    detections.clear();
    reloadDetections();
    // The device connected last is offered: its address fills empty fields.
    const QSettings settings;
    const QString lastHost = settings.value(QLatin1String(kLastHostKey)).toString();
    const QString lastPort = settings.value(QLatin1String(kLastPortKey)).toString();
    if (!lastHost.isEmpty()) {
        lastDevice->setText(
            tr("Last connected: %1 at %2 port %3")
                .arg(PeerText::shown(settings.value(QLatin1String(kLastNameKey)).toString()),
                     lastHost, lastPort));
        lastDevice->show();
        if (ipField->text().isEmpty() && portField->text().isEmpty()) {
            ipField->setText(lastHost);
            portField->setText(lastPort);
        }
    }
    connectionWindow->open();
    connectionWindow->activateWindow();
    // The address is where the user starts: a remembered one is selected, so that typing
    // replaces it and Enter connects to it.
    ipField->setFocus();
    ipField->selectAll();
}

void ConnectionWindowController::showView(int index) {
    currentView_->setCurrentIndex(index);
    // Enter presses the button of the view shown: Connect on the form, Cancel while
    // connecting, Back on the error view.
    QPushButton* defaultButton = index == kForm       ? connectButton
                                 : index == kProgress ? cancelButton
                                                      : backButton;
    for (QPushButton* button : {connectButton, cancelButton, backButton}) {
        button->setDefault(button == defaultButton);
    }
    if (index != kForm) defaultButton->setFocus();
}

void ConnectionWindowController::showInputForm() {
    showView(kForm);
}

QString ConnectionWindowController::lastDeviceText() const {
    return lastDevice->isVisibleTo(connectionWindow) ? lastDevice->text() : QString();
}

bool ConnectionWindowController::asksForCode() const {
    // Hidden by hand, not as part of a page the stack does not show (the progress view).
    return !codeField->isHidden();
}

QString ConnectionWindowController::instruction() const {
    return connectMessage->text();
}

QString ConnectionWindowController::errorText() const {
    return textField->text();
}

QString ConnectionWindowController::adviceText() const {
    return adviceField->isVisibleTo(connectionWindow) ? adviceField->text() : QString();
}

int ConnectionWindowController::currentView() const {
    return currentView_->currentIndex();
}

void ConnectionWindowController::connectToDevice() {
    const QString ip = ipField->text();
    const QString port = portField->text();
    if (!DeviceAddress::isValid(ip)) {
        rejectAddress(
            QStringLiteral("Invalid address"),
            QStringLiteral("The address %1 is incorrect: %2.").arg(ip, DeviceAddress::rule()));
        return;
    }
    if (!DevicePort::parse(port)) {
        rejectAddress(
            QStringLiteral("Invalid port"),
            QStringLiteral("The port %1 is incorrect: %2.").arg(port, DevicePort::rule()));
        return;
    }
    // Each attempt is numbered; only the current one's answer counts. The thread is left to
    // end by itself (the engine's own time-outs bound it) and never joined.
    const int id = ++attemptsStarted;
    currentAttempt = id;
    const QString code = asksForCode() ? codeField->text() : QString();
    showView(kProgress);
    // The texts go over as copies of their own: a QString shares its buffer with the field's
    // text, whose count the two threads would then change at once.
    std::thread([shared = relay, id, host = ip.toStdString(), number = port.toStdString(),
                 digits = code.toStdString()] {
        const ConnectionAttempt::Outcome outcome =
            ConnectionAttempt::pair(QString::fromStdString(host), QString::fromStdString(number),
                                    QString::fromStdString(digits));
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (ConnectionWindowController* owner = shared->owner) {
            // Posted while the owner is known to live; Qt drops the event if it goes first.
            QMetaObject::invokeMethod(
                owner, [owner, id, outcome] { owner->attemptEnded(id, outcome); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void ConnectionWindowController::rejectAddress(const QString& title, const QString& message) {
    auto* alert =
        new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, connectionWindow);
    // The address may come from an announcement: shown as typed, never as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    emit addressRejected(message);
}

void ConnectionWindowController::cancelAttempt() {
    currentAttempt = 0;
    if (currentView_->currentIndex() == kProgress) showInputForm();
}

void ConnectionWindowController::attemptEnded(int id, const ConnectionAttempt::Outcome& outcome) {
    if (id != currentAttempt) {
        emit abandonedAnswerIgnored(outcome);
        return;
    }
    currentAttempt = 0;
    serverConnectionResult(outcome);
}

void ConnectionWindowController::serverConnectionResult(const ConnectionAttempt::Outcome& outcome) {
    device = outcome.device;
    if (device) {
        // The keys the program has always kept the last device under.
        QSettings settings;
        settings.setValue(QLatin1String(kLastHostKey), QString::fromStdString(device->getHost()));
        settings.setValue(QLatin1String(kLastPortKey), QString::number(device->getPort()));
        settings.setValue(QLatin1String(kLastNameKey), QString::fromStdString(device->getName()));
        cancelConnectionWindow();
    } else if (outcome.error == media::ErrorKind::NeedsPairing) {
        // Not an error the user must go back from: the form asks for what is missing. A code
        // that was tried and not accepted is said so above the field.
        const bool tried = asksForCode() && !codeField->text().isEmpty();
        showView(kForm);
        connectMessage->setText(tried ? outcome.message + QStringLiteral(". ") +
                                            QLatin1String(kPairingMessage)
                                      : QLatin1String(kPairingMessage));
        codeLabel->show();
        codeField->show();
        codeField->clear();
        codeField->setFocus();
    } else {
        showView(kError);
        textField->setText(outcome.message);
        const QString advice = ConnectionAttempt::advice(outcome.error);
        adviceField->setText(advice);
        adviceField->setVisible(!advice.isEmpty());
    }
    emit attemptFinished(outcome);
}

void ConnectionWindowController::cancelConnectionWindow() {
    // A closed dialog has no attempt: one still running is abandoned.
    currentAttempt = 0;
    const bool wasOpen = connectionWindow->isVisible();
    connectionWindow->done(0);
    connectionWindow->hide();
    stopPacketReceiver();
    if (wasOpen && ended) {
        // The callback may show the dialog again, which sets a new one.
        const std::function<void(int)> callback = std::move(ended);
        ended = nullptr;
        callback(0);
    }
}

void ConnectionWindowController::startPacketReceiver() {
    stopPacketReceiver();
    // Joining the group sends IGMP reports onto the network; test runs outside a private
    // network namespace turn listening off.
    if (qEnvironmentVariableIsSet("QUILLORY_NO_DISCOVERY")) return;
    expiryTimer->start();
    receiver = std::make_unique<DiscoveryReceiver>([this](const ServerPacket& packet) {
        // The list is checked and appended on the main thread only, in the same step as the
        // reload, so that the table never sees it change under it. The receiver is joined
        // before the controller goes.
        QMetaObject::invokeMethod(
            this, [this, packet] { deviceDetected(packet); }, Qt::QueuedConnection);
    });
}

void ConnectionWindowController::stopPacketReceiver() {
    receiver.reset();
    expiryTimer->stop();
}

void ConnectionWindowController::setDetectionExpiry(std::chrono::milliseconds expiry) {
    detections = DetectedDevices(expiry);
    reloadDetections();
}

void ConnectionWindowController::expireDetections() {
    if (detections.expire(DetectedDevices::Clock::now())) reloadDetections();
}

void ConnectionWindowController::deviceDetected(const ServerPacket& packet) {
    detections.heard(packet, DetectedDevices::Clock::now());
    reloadDetections();
}

void ConnectionWindowController::reloadDetections() {
    // The selection follows its device, which moves up when one listed above it expired.
    const int row = tvDetectedServers->currentRow();
    const std::optional<ServerPacket> selected =
        tvDetectedServers->selectedItems().isEmpty() || row < 0 || row >= detectedServers.size()
            ? std::nullopt
            : std::optional<ServerPacket>(detectedServers[row]);
    detectedServers = detections.list();
    // While the form asks for a pairing code, that request stays in view.
    if (!asksForCode()) {
        connectMessage->setText(
            QLatin1String(detectedServers.isEmpty() ? kTypeMessage : kDetectedMessage));
    }
    const QSignalBlocker quiet(tvDetectedServers);
    tvDetectedServers->clear();
    for (const ServerPacket& packet : detectedServers) {
        // The address beside the name tells two phones of one model apart.
        const QString address = QStringLiteral("%1:%2").arg(packet.host.value_or(QString()),
                                                            packet.port.value_or(QString()));
        auto* row = new QListWidgetItem(
            QStringLiteral("%1 \u2014 %2").arg(packet.description(), address), tvDetectedServers);
        // The whole row, for a name too long for the list. A tooltip that looks like markup is
        // read as markup: the text goes in escaped.
        row->setToolTip(Qt::convertFromPlainText(row->text()));
    }
    for (int i = 0; selected && i < detectedServers.size(); ++i) {
        if (detectedServers[i].isEqual(*selected)) tvDetectedServers->setCurrentRow(i);
    }
}

void ConnectionWindowController::detectedActivated() {
    tableSelectionChanged();
    if (currentView_->currentIndex() == kForm && !ipField->text().isEmpty()) connectToDevice();
}

void ConnectionWindowController::tableSelectionChanged() {
    const int row = tvDetectedServers->currentRow();
    if (row < 0 || row >= detectedServers.size() || tvDetectedServers->selectedItems().isEmpty()) {
        return;
    }
    ipField->setText(detectedServers[row].host.value_or(QString()));
    portField->setText(detectedServers[row].port.value_or(QString()));
}
