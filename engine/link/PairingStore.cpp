/*
 * Keeps one pairing per device as a small file in a private folder. The file is named by the
 * lowercase hex SHA-256 of the device identity and holds the name and the hex key. find reads at
 * most the first 512 bytes, splits two words and validates them through fromText. save creates and
 * checks the folder, writes a temporary file, syncs it and renames it over the target. forget
 * unlinks the file, and save's failures are logged and thrown through cannot.
 */
#include "link/PairingStore.h"

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "media/CMediaException.h"
#include "util/Logger.h"

namespace {

// The key is 32 bytes, so fromText requires exactly 64 hex digits.
constexpr std::size_t kKeyBytes = 32;
const char* const kHexDigits = "0123456789abcdef";

// Each byte becomes two lowercase digits, high nibble first: byte 0xA7 gives "a7".
std::string toHex(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        text += kHexDigits[static_cast<unsigned char>(byte) >> 4];
        text += kHexDigits[static_cast<unsigned char>(byte) & 15];
    }
    return text;
}

// Only lowercase digits pass, since kHexDigits lists no uppercase, and the length must match
// exactly.
bool isHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of(kHexDigits) == std::string::npos;
}

// Converts pairs of digits; an odd trailing digit is dropped, and stoi throws on a non-hex pair.
std::string fromHex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// errno is read into the message before logging can change it.
[[noreturn]] void cannot(const std::string& what) {
    const std::string message = what + ": " + std::generic_category().message(errno);
    Logger::log("PAIRING", message, Logger::Level::Error);
    throw media::CMediaException(message);
}

}  // namespace

PairingStore::PairingStore(std::string where) : folder(std::move(where)) {}

std::optional<PairingStore::Pairing> PairingStore::fromText(const std::string& name,
                                                            const std::string& keyHex) {
    if (!isHex(name, 32) || !isHex(keyHex, 2 * kKeyBytes)) return std::nullopt;
    return Pairing{name, fromHex(keyHex)};
}

// The 32-byte digest gives 64 hex characters, so no device identity can put a slash or ".." into
// the path.
std::string PairingStore::fileOf(const std::string& deviceId) const {
    unsigned char digest[32];
    gnutls_hash_fast(GNUTLS_DIG_SHA256, deviceId.data(), deviceId.size(), digest);
    return folder + "/" + toHex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::optional<PairingStore::Pairing> PairingStore::find(const std::string& deviceId) const {
    const Descriptor file{::open(fileOf(deviceId).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    char buffer[512];
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    // An empty file or a failed read counts as no pairing.
    if (got <= 0) return std::nullopt;
    // "device identity" is not kept: the file's name stands for it. Two words: name and key.
    std::istringstream words(std::string(buffer, static_cast<std::size_t>(got)));
    std::string name;
    std::string key;
    if (!(words >> name >> key)) return std::nullopt;
    return fromText(name, key);
}

void PairingStore::save(const std::string& deviceId, const Pairing& pairing) const {
    std::error_code ignored;
    // Errors are ignored here; mkdir below reports any that matter.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) cannot("cannot make " + folder);
    const Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    // errno is set so that cannot's message reads as a permission failure.
    if (dir.fd < 0 || ::fstat(dir.fd, &info) != 0 || info.st_uid != ::geteuid()) {
        errno = EPERM;
        cannot(folder + " is not a folder of this user's own");
    }
    // The keys open the device to whoever reads them.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(dir.fd, 0700) != 0) {
        cannot("cannot make " + folder + " private");
    }
    const std::string target = fileOf(deviceId);
    // The bare 64-digit file name, used relative to dir.fd.
    const std::string name = target.substr(folder.size() + 1);
    const std::string temporary = "." + name + ".new";
    ::unlinkat(dir.fd, temporary.c_str(), 0);
    const std::string content = pairing.name + " " + toHex(pairing.key) + "\n";
    {
        const Descriptor file{::openat(dir.fd, temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0 ||
            ::write(file.fd, content.data(), content.size()) !=
                static_cast<ssize_t>(content.size()) ||
            ::fsync(file.fd) != 0) {
            cannot("cannot keep the pairing in " + folder);
        }
    }
    // The rename replaces the old file in one step, so find sees the old or the new content.
    if (::renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0) {
        cannot("cannot keep the pairing in " + folder);
    }
}

void PairingStore::forget(const std::string& deviceId) const {
    ::unlink(fileOf(deviceId).c_str());
}
