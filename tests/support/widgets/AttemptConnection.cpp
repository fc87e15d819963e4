/*
 * Drives the connection dialog as a test would. It fills the address and port inputs, listens for
 * attemptFinished and addressRejected, presses Connect through connectToDevice, and waits until
 * either signal fires. attemptError builds on attemptConnection and keeps only the error of an
 * attempt that failed.
 */
#include "support/widgets/AttemptConnection.h"

#include <QLineEdit>

#include "connection/widgets/ConnectionWindowController.h"
#include "support/WaitFor.h"

namespace testsupport {

std::optional<ConnectionAttempt::Outcome> attemptConnection(ConnectionWindowController& dialog,
                                                            const QString& host,
                                                            const std::string& port) {
    dialog.ipInput()->setText(host);
    dialog.portInput()->setText(QString::fromStdString(port));
    std::optional<ConnectionAttempt::Outcome> ended;
    // A rejection only ends the wait; ended stays empty, so the caller gets nothing.
    bool refused = false;
    // The signals are connected before connectToDevice, so an outcome emitted during that call is
    // not missed.
    const QMetaObject::Connection done =
        QObject::connect(&dialog, &ConnectionWindowController::attemptFinished,
                         [&](const ConnectionAttempt::Outcome& outcome) { ended = outcome; });
    const QMetaObject::Connection rejected =
        QObject::connect(&dialog, &ConnectionWindowController::addressRejected,
                         [&](const QString&) { refused = true; });
    dialog.connectToDevice();
    waitFor([&] { return ended.has_value() || refused; });
    // Both connections are dropped before returning, because the lambdas capture locals by
    // reference and those locals die here.
    QObject::disconnect(done);
    QObject::disconnect(rejected);
    return ended;
}

std::optional<media::ErrorKind> attemptError(ConnectionWindowController& dialog,
                                             const QString& host, const std::string& port) {
    const std::optional<ConnectionAttempt::Outcome> outcome = attemptConnection(dialog, host, port);
    // There is no outcome both when no attempt finished and when the attempt connected.
    if (!outcome || outcome->connected()) return std::nullopt;
    return outcome->error;
}

}  // namespace testsupport
