/*
 * A shared Relay lets a detached thread reach the checker only while it lives: the destructor
 * clears the owner under the relay's mutex.
 */
#include "connection/DeviceCheck.h"

#include <thread>

DeviceCheck::DeviceCheck(QObject* parent) : QObject(parent), relay(std::make_shared<Relay>()) {
    relay->owner = this;
}

DeviceCheck::~DeviceCheck() {
    const std::lock_guard<std::mutex> lock(relay->mutex);
    relay->owner = nullptr;
}

bool DeviceCheck::check(const ServerConnectInfo& device) {
    if (busy) return false;
    busy = true;
    const QString host = QString::fromStdString(device.getHost());
    const QString port = QString::number(device.getPort());
    // Detached, as the connection dialog's attempts: a device that lets the handshake hang
    // must not hold the window when it closes.
    std::thread([shared = relay, host, port] {
        const ConnectionAttempt::Outcome outcome = ConnectionAttempt::run(host, port);
        // Holding the lock through the post stops the destructor from clearing the owner between
        // the test and invokeMethod.
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (DeviceCheck* owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, outcome] {
                    // busy is reset on the owner's thread, so check() reads it without a lock.
                    owner->busy = false;
                    emit owner->checked(outcome);
                },
                Qt::QueuedConnection);
        }
    }).detach();
    return true;
}
