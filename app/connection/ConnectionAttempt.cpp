#include "connection/ConnectionAttempt.h"

#include "environment/DevicePort.h"
#include "link/WifiTransfer.h"
#include "media/CMediaException.h"

StringPair ConnectionAttempt::run(const QString& host, const QString& port,
                                  std::optional<QMap<QString, QString>>& serverInfo) {
    const std::optional<quint16> number = DevicePort::parse(port);
    if (!number) {
        // Handed to the resolver, "99999" would reach port 34463 and "http" port 80.
        serverInfo.reset();
        return {QStringLiteral("error_connect"),
                QStringLiteral("%1 is no port: %2").arg(port, DevicePort::rule())};
    }
    int cancel = 0;
    WifiTransfer transfer(&cancel);
    transfer.setHost(host.toStdString());
    transfer.setPort(std::to_string(*number));
    serverInfo = QMap<QString, QString>();
    const std::map<std::string, std::string> command{{"command", "version"},
                                                     {"number", "quillorymacbeta"}};
    StringPair result;
    try {
        transfer.init();
        for (const auto& [key, value] : transfer.sendCommand(command)) {
            serverInfo->insert(QString::fromStdString(key), QString::fromStdString(value));
        }
    } catch (const media::CMediaException& error) {
        result.key = QString::fromUtf8(error.what());
        result.value = QString::fromStdString(error.message);
        serverInfo.reset();
    }
    transfer.free();
    if (!result.key) result.key = QStringLiteral("success");
    return result;
}
