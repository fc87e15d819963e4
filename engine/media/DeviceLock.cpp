#include "media/DeviceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/CMediaException.h"
#include "util/Utils.h"

namespace media {

std::string DeviceLock::path(const std::string& workingDir, const std::string& deviceId) {
    // A digest, since a device id is the device's text and may hold anything.
    return workingDir + "sync-" + Utils::digestOf(deviceId.data(), deviceId.size()) + ".lock";
}

DeviceLock::DeviceLock(const std::string& workingDir, const std::string& deviceId)
    : descriptor(::open(path(workingDir, deviceId).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (descriptor < 0) {
        throw CMediaException("cannot make the lock file " + path(workingDir, deviceId) + ": " +
                              std::strerror(errno));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            throw CDeviceBusyException("another sync to this device is running");
        }
        throw CMediaException("cannot lock " + path(workingDir, deviceId) + ": " +
                              std::strerror(error));
    }
}

DeviceLock::~DeviceLock() {
    // Closing releases the lock; the file stays for the next sync, so that two syncs never lock
    // two different files of the same name.
    ::close(descriptor);
}

}  // namespace media
