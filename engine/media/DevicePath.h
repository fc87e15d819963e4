// Where a file lives on the device: artist folder / album folder / file name, as the device's
// storage names them (see DeviceNames).
#pragma once

#include <string>

#include "media/RemovalJournal.h"

namespace media {

struct DevicePath {
    std::string artist;
    std::string album;
    std::string file;

    std::string joined() const { return artist + "/" + album + "/" + file; }
    // The key under which the device's storage knows the file, and the album's folder.
    std::string key() const;
    std::string folderKey() const;
    RemovalJournal::Entry entry() const { return {artist, album, file}; }

    // The path as the cache keeps it: folder names hold no "/", so the first two are the cuts.
    static DevicePath parse(const std::string& joined);
    // Where a journal entry's file lies; older journals hold the library's names.
    static DevicePath of(const RemovalJournal::Entry& entry);
};

}  // namespace media
