/*
 * Keeps the server's files in one folder that it opens once and holds as a descriptor. Every later
 * read, write and remove works relative to that descriptor (openat, renameat, unlinkat) and
 * accepts only plain names, so no call reaches outside the folder. The constructor makes the
 * folder or checks an existing one. write replaces a file through a hidden temporary and a rename.
 * deviceId reads the kept identity, or makes one with randomHex and keeps it through write.
 */
#include "StateFolder.h"

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// Checked twice: against the size fstat reports, and again while reading, since the file can grow
// between the two.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;
const char* const kIdentityFile = "device-id";

// The set is built with an explicit length of 2 so that it holds both '/' and the NUL; a plain
// literal would end at the NUL and search only for '/'.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Only lowercase digits pass, at exactly the given length, which is the form randomHex produces.
bool isHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

StateFolder::StateFolder(const std::filesystem::path& root) {
    const std::string path = (root / kName).string();
    // EEXIST is accepted here; the checks below decide whether the existing entry can be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(path + ": " + std::generic_category().message(errno));
    }
    // O_NOFOLLOW fails on a symbolic link and O_DIRECTORY on anything but a folder; either failure
    // leaves the descriptor invalid and is caught below.
    folder.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) {
        throw std::runtime_error(path + " is not a folder of this user's own (or a link)");
    }
    // The keys of paired clients are in here: nobody else may list or read them.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
        // The mask covers the set-id and sticky bits too, so a mode such as 01700 is narrowed to
        // 0700 as well.
        throw std::runtime_error(path + ": " + std::generic_category().message(errno));
    }
}

// Each byte becomes two digits, high nibble first: 0x3f gives "3f", so 16 bytes give the 32 digits
// of an identity.
std::string StateFolder::randomHex(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (gnutls_rnd(GNUTLS_RND_RANDOM, bytes.data(), bytes.size()) != 0) {
        throw std::runtime_error("the random number generator failed");
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string StateFolder::deviceId() {
    // Content that is not exactly 32 lowercase hex digits, including one with a trailing newline,
    // is discarded and replaced with a new identity.
    if (const std::optional<std::string> kept = read(kIdentityFile); kept && isHex(*kept, 32)) {
        return *kept;
    }
    // Random rather than derived from the host or the folder: the identity is sent to anyone
    // who asks and must tell them nothing about this machine.
    const std::string made = randomHex(16);
    if (!write(kIdentityFile, made)) {
        throw std::runtime_error(std::string("cannot keep the device identity in ") + kName);
    }
    return made;
}

std::optional<std::string> StateFolder::read(const std::string& name) const {
    if (!isPlainName(name)) return std::nullopt;
    // O_NONBLOCK keeps the open from hanging on a FIFO placed under this name; S_ISREG then
    // rejects it.
    const UniqueFd file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        // Reading stops once the cap is passed, even if fstat reported a smaller size.
        if (content.size() > kMaxFileBytes) return std::nullopt;
    }
    return content;
}

bool StateFolder::write(const std::string& name, const std::string& content) const {
    if (!isPlainName(name)) return false;
    // For example, "device-id" is written first as ".device-id.new". A leftover from an earlier
    // failed write is unlinked so that the O_EXCL create can succeed.
    const std::string temporary = "." + name + ".new";
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    UniqueFd file(::openat(folder.get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return false;
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t now = ::write(file.get(), content.data() + written, content.size() - written);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) {
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            return false;
        }
        written += static_cast<std::size_t>(now);
    }
    // On disk before the rename: a key the client keeps must not vanish in a power cut here.
    const bool synced = ::fsync(file.get()) == 0;
    file.reset();
    // Both names are in the same folder, so the rename replaces the old file in a single step.
    if (!synced || ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

void StateFolder::remove(const std::string& name) const {
    // Failures of unlinkat are ignored, and names that are not plain do nothing.
    if (isPlainName(name)) ::unlinkat(folder.get(), name.c_str(), 0);
}
