/*
 * Splits a device path artist/album/file into its parts and builds it from a removal journal
 * entry, and gives the DeviceNames keys under which the storage compares a whole path or its
 * folder.
 */
#include "media/DevicePath.h"

#include "media/DeviceNames.h"

namespace media {

std::string DevicePath::key() const {
    return DeviceNames::key(joined());
}

std::string DevicePath::folderKey() const {
    return DeviceNames::key(artist + "/" + album);
}

DevicePath DevicePath::parse(const std::string& joined) {
    const std::size_t first = joined.find('/');
    const std::size_t second = first == std::string::npos ? first : joined.find('/', first + 1);
    // With fewer than two slashes the whole text is the file name: "a/b.mp3" gives {"", "",
    // "a/b.mp3"}; any slash after the second stays in the file name.
    if (second == std::string::npos) return {"", "", joined};
    return {joined.substr(0, first), joined.substr(first + 1, second - first - 1),
            joined.substr(second + 1)};
}

// Artist and album go through DeviceNames::folder to match the folders on the device; the file
// name is taken as the entry holds it.
DevicePath DevicePath::of(const RemovalJournal::Entry& entry) {
    return {DeviceNames::folder(entry.artist), DeviceNames::folder(entry.album), entry.fileName};
}

}  // namespace media
