/*
 * Keeps converted files in one folder under names cut from a SHA-256 digest, and uses each file's
 * modification time as the last-use mark that eviction sorts by. lookup and pin both refresh that
 * time. pin also holds a shared flock through a descriptor kept in pins, counted per absolute
 * path. admit sums the folder's visible files and unlinks the oldest unpinned ones under an
 * exclusive non-blocking flock, so a file that any process holds is skipped.
 */
#include "convert/ConvertedCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A conversion takes minutes at most: a temporary this old was left by a process that died.
constexpr qint64 kStaleTemporarySecs = 24 * 60 * 60;

// Owns a read-only descriptor and closes it on scope exit; release hands the descriptor over to
// pins so it stays open.
class FileDescriptor {
  public:
    explicit FileDescriptor(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

  private:
    int fd;
};

// Whether the open file is still the one at path: another process may have removed it between
// the open and the lock, and put another file under its name.
bool stillAt(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

struct Entry {
    QString path;
    qint64 size;
    qint64 usedNs;
};

}  // namespace

QString ConvertedCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/quillory/converted");
}

ConvertedCache::ConvertedCache(qint64 maxBytes, const QString& folder)
    : root(QDir(folder).absolutePath()), bound(maxBytes) {
    QDir().mkpath(root);
    ::chmod(QFile::encodeName(root).constData(), 0700);
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-kStaleTemporarySecs);
    // Temporaries are dot-files ending in .part, hence QDir::Hidden; one modified within the last
    // day may still belong to a running conversion and is kept.
    const QFileInfoList temporaries =
        QDir(root).entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& temporary : temporaries) {
        if (temporary.lastModified() < stale) QFile::remove(temporary.filePath());
    }
}

ConvertedCache::~ConvertedCache() {
    for (const Pin& pin : std::as_const(pins)) ::close(pin.fd);
}

QString ConvertedCache::pathFor(const QString& source, const ConversionRule& rule) const {
    // Resolves symlinks and relative spellings, so every path to the same file yields the same
    // name.
    const QString canonical = QFileInfo(source).canonicalFilePath();
    struct stat facts {};
    if (rule.id().isEmpty() || canonical.isEmpty() ||
        ::stat(QFile::encodeName(canonical).constData(), &facts) != 0) {
        return {};
    }
    // The modification time is taken in nanoseconds, so a rewrite within the same second still
    // changes the key.
    const qint64 modifiedNs = qint64(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {canonical, QString::number(qint64(facts.st_size)),
                                QString::number(modifiedNs), rule.id()}) {
        hash.addData(part.toUtf8());
        // A zero byte after each part keeps different splits of the same characters from hashing
        // alike.
        hash.addData(QByteArrayView("\0", 1));
    }
    // Only the first 32 hex digits (128 bits) of the digest are kept, followed by the rule's
    // extension, e.g. a 32-character name plus ".opus".
    const QString name = QString::fromLatin1(hash.result().toHex().left(32));
    return QDir(root).filePath(name + rule.extension());
}

QString ConvertedCache::lookup(const QString& source, const ConversionRule& rule) {
    const QString path = pathFor(source, rule);
    if (path.isEmpty()) return {};
    // Touching it is both the test of its presence and its mark as used, in one call.
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) != 0) return {};
    return path;
}

bool ConvertedCache::pin(const QString& given) {
    const QString path = QFileInfo(given).absoluteFilePath();
    const std::lock_guard lock(mutex);
    if (const auto held = pins.find(path); held != pins.end()) {
        ++held->count;
        ::futimens(held->fd, nullptr);
        return true;
    }
    FileDescriptor file(path);
    // The shared lock waits while admit holds an exclusive one; if admit unlinked the file
    // meanwhile, stillAt fails and the pin is refused. On every failure the descriptor closes with
    // file.
    if (file.get() < 0 || ::flock(file.get(), LOCK_SH) != 0 || !stillAt(file.get(), path)) {
        return false;
    }
    ::futimens(file.get(), nullptr);
    pins.insert(path, {file.release(), 1});
    return true;
}

void ConvertedCache::unpin(const QString& given) {
    const QString path = QFileInfo(given).absoluteFilePath();
    const std::lock_guard lock(mutex);
    const auto held = pins.find(path);
    // Unpinning a path that was never pinned is ignored; closing the last descriptor drops the
    // shared lock for every process.
    if (held == pins.end() || --held->count > 0) return;
    ::close(held->fd);
    pins.erase(held);
}

void ConvertedCache::admit(const QString& path) {
    const std::lock_guard lock(mutex);
    std::vector<Entry> entries;
    qint64 total = 0;
    // Hidden files are conversions still being written.
    for (const QFileInfo& info : QDir(root).entryInfoList(QDir::Files)) {
        struct stat facts {};
        if (::stat(QFile::encodeName(info.filePath()).constData(), &facts) != 0) continue;
        const qint64 usedNs = qint64(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
        entries.push_back({info.filePath(), qint64(facts.st_size), usedNs});
        total += facts.st_size;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.usedNs < b.usedNs; });
    const QString admitted = QFileInfo(path).absoluteFilePath();
    for (const Entry& entry : entries) {
        // Example: with a bound of 4 GiB and a total of 4.5 GiB, removing an unpinned 300 MB file
        // leaves 4.2 GiB; the next removal brings the folder within bound and the loop stops.
        if (total <= bound) break;
        if (entry.path == admitted || pins.contains(entry.path)) continue;
        // An exclusive lock is refused while any process holds its pin.
        const FileDescriptor file(entry.path);
        if (file.get() < 0) {
            total -= entry.size;  // removed by another process meanwhile
            continue;
        }
        // With LOCK_NB, a file that someone holds shared is skipped, not waited for; a failed
        // unlink leaves total unchanged.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !stillAt(file.get(), entry.path)) {
            continue;
        }
        if (::unlink(QFile::encodeName(entry.path).constData()) == 0) total -= entry.size;
    }
}
