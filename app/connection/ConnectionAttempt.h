// One connection attempt to a device app: the engine's handshake, whose reply describes the
// device. Blocking; run it on a background thread.
#pragma once

#include <QString>
#include <optional>

#include "media/CMediaException.h"
#include "media/ServerConnectInfo.h"

class ConnectionAttempt {
  public:
    struct Outcome {
        // The device's description, with the address it was reached at; absent on failure.
        std::optional<ServerConnectInfo> device;
        // Why the attempt failed, and the engine's words for it; unused on success.
        media::ErrorKind error = media::ErrorKind::Unexpected;
        QString message;

        bool connected() const { return device.has_value(); }
    };

    // What the user can check after an attempt failed with that kind, in plain words for
    // under the engine's message; empty when there is nothing to add. Any thread.
    static QString advice(media::ErrorKind kind);

    // Connects to host:port and closes the connection again once the device has described
    // itself. Engine errors come back in the outcome, never thrown. A port that DevicePort
    // refuses fails to connect without an attempt.
    static Outcome run(const QString& host, const QString& port);
};
