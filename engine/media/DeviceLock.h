// Keeps a second sync to the same device out while one runs, whichever program runs it: an
// exclusive lock (flock) on a small file per device in the working folder. The lock goes with
// the object or with the process, so a killed sync never leaves a device locked. Syncs to other
// devices are not held up.
#pragma once

#include <string>

namespace media {

class DeviceLock {
  public:
    // Takes the device's lock at once. Throws media::CDeviceBusyException when another sync
    // holds it, and media::CMediaException naming the file when it cannot be made.
    DeviceLock(const std::string& workingDir, const std::string& deviceId);
    ~DeviceLock();

    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // The lock file of a device: workingDir + "sync-" + a digest of the id + ".lock".
    static std::string path(const std::string& workingDir, const std::string& deviceId);

  private:
    int descriptor;
};

}  // namespace media
