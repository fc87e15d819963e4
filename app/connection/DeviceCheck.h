// Whether the connected device still answers: a handshake (ConnectionAttempt) on a thread of its
// own, one at a time, whose outcome comes back as a signal on the owner's thread. The device app
// serves one client at a time, so the caller does not check while a sync runs. The main thread
// never waits for a check: one still running when the checker goes is abandoned, and its answer
// is dropped. Owner's thread.
#pragma once

#include <QObject>
#include <memory>
#include <mutex>

#include "connection/ConnectionAttempt.h"

class DeviceCheck : public QObject {
    Q_OBJECT
  public:
    explicit DeviceCheck(QObject* parent = nullptr);
    ~DeviceCheck() override;

    // Starts a handshake with the device's host and port and returns true, unless a check is
    // running already (false: its answer will do).
    bool check(const ServerConnectInfo& device);
    bool running() const { return busy; }

  signals:
    // A check ended: the device's fresh description when it answered, else why not.
    void checked(const ConnectionAttempt::Outcome& outcome);

  private:
    // Where a check's thread hands its answer: the checker while it lives.
    struct Relay {
        std::mutex mutex;
        DeviceCheck* owner = nullptr;
    };

    std::shared_ptr<Relay> relay;
    bool busy = false;
};
