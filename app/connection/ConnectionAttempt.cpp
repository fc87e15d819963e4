#include "connection/ConnectionAttempt.h"

#include "environment/DevicePort.h"
#include "environment/PairingFolder.h"
#include "link/WifiTransfer.h"
#include "media/CMediaException.h"

ConnectionAttempt::Outcome ConnectionAttempt::run(const QString& host, const QString& port) {
    return pair(host, port, {});
}

ConnectionAttempt::Outcome ConnectionAttempt::pair(const QString& host, const QString& port,
                                                   const QString& code) {
    Outcome outcome;
    const std::optional<quint16> number = DevicePort::parse(port);
    if (!number) {
        // Handed to the resolver, "99999" would reach port 34463 and "http" port 80.
        outcome.error = media::ErrorKind::Connect;
        outcome.message = QStringLiteral("%1 is no port: %2").arg(port, DevicePort::rule());
        return outcome;
    }
    int cancel = 0;
    WifiTransfer transfer(&cancel);
    transfer.setHost(host.toStdString());
    transfer.setPort(std::to_string(*number));
    transfer.setPairingFolder(PairingFolder::path().toStdString());
    try {
        // Spaces and dashes are how people write a code down; the code itself is digits.
        QString digits = code;
        digits.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        if (!digits.isEmpty()) outcome.paired = transfer.pair(digits.toStdString());
        // The handshake is the device's description: no command beyond it is needed.
        transfer.init();
        ServerConnectInfo device = transfer.getServerVersionInfo();
        device.setAddress(host.toStdString(), *number);
        outcome.device = device;
    } catch (const media::CMediaException& error) {
        outcome.error = error.kind();
        outcome.message = QString::fromStdString(error.message);
    }
    transfer.free();
    return outcome;
}

QString ConnectionAttempt::advice(media::ErrorKind kind) {
    // A connection that cannot be made (refused, unreachable, a name that does not resolve)
    // most often means the app is closed or the phone is on another network.
    return kind == media::ErrorKind::Connect
               ? QStringLiteral("Is the app open on the phone, and on the same Wi-Fi?")
               : QString();
}
