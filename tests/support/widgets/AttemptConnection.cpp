#include "support/widgets/AttemptConnection.h"

#include <QLineEdit>

#include "connection/widgets/ConnectionWindowController.h"
#include "support/WaitFor.h"

namespace testsupport {

QString attemptConnection(ConnectionWindowController& dialog, const QString& host,
                          const std::string& port) {
    dialog.ipInput()->setText(host);
    dialog.portInput()->setText(QString::fromStdString(port));
    QString code;
    bool refused = false;
    const QMetaObject::Connection done =
        QObject::connect(&dialog, &ConnectionWindowController::attemptFinished,
                         [&](const QString& result) { code = result; });
    const QMetaObject::Connection rejected =
        QObject::connect(&dialog, &ConnectionWindowController::addressRejected,
                         [&](const QString&) { refused = true; });
    dialog.connectToDevice();
    waitFor([&] { return !code.isEmpty() || refused; });
    QObject::disconnect(done);
    QObject::disconnect(rejected);
    return code;
}

}  // namespace testsupport
