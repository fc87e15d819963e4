/*
 * Writes one M3U playlist: the constructor replaces any old file and writes the header, addEntry
 * appends while the file is open, and finish closes it and reports any failed write.
 */
#include "media/PlayList.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "media/CMediaException.h"
#include "util/Utils.h"

namespace media {

namespace {
// The system's reason is added only when errno was set.
[[noreturn]] void cannotWrite(const std::string& path, int error) {
    throw CMediaException("cannot write the playlist file " + path +
                          (error != 0 ? ": " + std::generic_category().message(error) : ""));
}
}  // namespace

PlayList::PlayList(std::string name, std::string syncLocation, const std::string& folder,
                   std::string fileStem)
    : name(std::move(name)), syncLocation(std::move(syncLocation)) {
    if (fileStem.empty()) fileStem = Utils::makeValidDirName(this->name);
    path = folder + fileStem + ".m3u";
    // The old file is deleted first, so the append-mode open starts from an empty file.
    std::remove(path.c_str());
    errno = 0;
    // Binary mode keeps each "\n" a single LF on every platform.
    stream.open(path, std::ios::out | std::ios::app | std::ios::binary);
    // Sent on with a missing playlist, the sync would report success while the device's
    // playlists are gone.
    if (!stream.is_open()) cannotWrite(path, errno);
    stream << "#EXTM3U";
}

PlayList::~PlayList() {
    free();
}

void PlayList::addEntry(const std::string& devicePath) {
    if (stream.is_open()) stream << "\n./" << devicePath;
}

void PlayList::free() {
    if (stream.is_open()) stream.close();
}

void PlayList::finish() {
    errno = 0;
    if (stream.is_open()) stream.close();
    // The failbit stays set after any earlier failed write, so this also reports failures in
    // addEntry, not only a failed close.
    if (stream.fail()) cannotWrite(path, errno);
}

}  // namespace media
