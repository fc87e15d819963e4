// The connection dialog's steps as a user takes them: type an address and a port, press
// Connect, wait for the attempt's outcome. Main thread.
#pragma once

#include <QString>
#include <string>

class ConnectionWindowController;

namespace testsupport {

// Connects the open dialog to host and port: the code the attempt finished with ("success",
// "error_connect", ...); "" when the dialog refused the address or the port, or when no attempt
// finished within 10 seconds.
QString attemptConnection(ConnectionWindowController& dialog, const QString& host,
                          const std::string& port);

}  // namespace testsupport
