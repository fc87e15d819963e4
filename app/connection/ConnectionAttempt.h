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
        // A pairing was made on the way (pair() with a device that needed it).
        bool paired = false;

        bool connected() const { return device.has_value(); }
    };

    // What the user can check after an attempt failed with that kind, in plain words for
    // under the engine's message; empty when there is nothing to add. Any thread.
    static QString advice(media::ErrorKind kind);

    // Connects to host:port and closes the connection again once the device has described
    // itself (inside TLS, for a device that needs pairing, with this user's pairing). Engine
    // errors come back in the outcome, never thrown: a device that needs pairing this user
    // lacks fails with NeedsPairing. A port that DevicePort refuses fails to connect without an
    // attempt.
    static Outcome run(const QString& host, const QString& port);
    // Pairs with the device at host:port with the code it shows, keeps the key in this user's
    // PairingFolder, then connects as run() does. A device that needs no pairing is simply
    // connected to. A wrong, used or expired code fails with NeedsPairing.
    static Outcome pair(const QString& host, const QString& port, const QString& code);
};
