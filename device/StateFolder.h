// The device server's own files beneath the root: its identity, the keys of the clients paired
// with it and the open pairing code, in the hidden folder ROOT/.quillory-device (mode 0700, each
// file 0600). Kept inside the root so that a sandbox that shows the server nothing of the home
// folder but the root still keeps them, and hidden from clients: no name a client sends reaches
// it (DeviceStore reserves it). Opened without following links, checked to be this user's own.
// Used by one thread at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "DeviceStore.h"
#include "UniqueFd.h"

class StateFolder {
  public:
    static constexpr const char* kName = DeviceStore::kStateFolder;

    // Opens ROOT/.quillory-device, making it (0700) when missing and narrowing a wider mode.
    // Throws std::runtime_error when it cannot be made, or is a link or another user's.
    explicit StateFolder(const std::filesystem::path& root);

    // The device's identity: 32 random hexadecimal digits made at the first start and kept in
    // the file "device-id". Throws std::runtime_error when it can neither be read nor made.
    std::string deviceId();

    // The whole content of the file name (one plain name), or nothing when it is missing,
    // not a regular file or larger than 64 KiB.
    std::optional<std::string> read(const std::string& name) const;
    // Replaces the file name with content, mode 0600, through a temporary file and a rename so
    // that a reader never sees half of it. False when that failed.
    bool write(const std::string& name, const std::string& content) const;
    // Deletes the file name; a missing file is fine.
    void remove(const std::string& name) const;

    // count random bytes from GnuTLS's generator as lowercase hexadecimal. Throws
    // std::runtime_error when the generator fails.
    static std::string randomHex(std::size_t count);

  private:
    UniqueFd folder;
};
