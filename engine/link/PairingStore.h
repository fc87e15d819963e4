// The pairings this computer holds with devices: for each device identity, the name of the
// pairing (the TLS PSK identity) and its 256-bit key. One file per device in a private folder
// (made with mode 0700; each file 0600), named by the SHA-256 of the device's identity, since
// the identity comes from the network. A device with a pairing here is one that needs pairing:
// an answer from it without that is a downgrade (WifiTransfer). Any thread; the files are
// replaced whole, by a rename, so concurrent readers see one version or the other.
#pragma once

#include <optional>
#include <string>

class PairingStore {
  public:
    struct Pairing {
        std::string name;  // the PSK identity, 32 hexadecimal digits
        std::string key;   // 32 raw bytes
    };

    // folder: where the pairings are kept; it is made on the first save.
    explicit PairingStore(std::string folder);

    // The pairing kept for the device; nothing when there is none or its file is damaged.
    std::optional<Pairing> find(const std::string& deviceId) const;
    // Keeps the pairing for the device in place of any other. Throws media::CMediaException
    // when the folder cannot be made private or the file written.
    void save(const std::string& deviceId, const Pairing& pairing) const;
    // Forgets the device's pairing; a missing one is fine.
    void forget(const std::string& deviceId) const;

    // The name (32 lowercase hexadecimal digits) and key (64) as a device sends them, checked;
    // nothing for anything else.
    static std::optional<Pairing> fromText(const std::string& name, const std::string& keyHex);

  private:
    std::string fileOf(const std::string& deviceId) const;

    std::string folder;
};
