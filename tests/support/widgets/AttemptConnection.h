// The connection dialog's steps as a user takes them: type an address and a port, press
// Connect, wait for the attempt's outcome. Main thread.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "connection/ConnectionAttempt.h"

class ConnectionWindowController;

namespace testsupport {

// Connects the open dialog to host and port: how the attempt ended; nothing when the dialog
// refused the address or the port, or when no attempt finished within 10 seconds.
std::optional<ConnectionAttempt::Outcome> attemptConnection(ConnectionWindowController& dialog,
                                                            const QString& host,
                                                            const std::string& port);

// The kind of error an attempt ended with; nothing once connected (or without an attempt).
std::optional<media::ErrorKind> attemptError(ConnectionWindowController& dialog,
                                             const QString& host, const std::string& port);

}  // namespace testsupport
