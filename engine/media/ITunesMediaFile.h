// One source track handed from the program to the engine: a MediaFile plus where its bytes and
// its album art are found locally and which library playlists hold it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaFile.h"
#include "quillory_export.h"

namespace itunesinfo {

class QUILLORY_EXPORT ITunesMediaFile : public media::MediaFile {
public:
    // Status starts as STATUS_UNCHECKED.
    ITunesMediaFile(std::string artist, std::string album, std::string fileName, int64_t size,
                    std::string location, std::string artLocation,
                    std::vector<std::string> playlists);

    int64_t getSize() const { return size; }
    std::string getLocation() const { return location; }
    std::string getArtLocation() const { return artLocation; }

    // Exact byte comparison with each playlist name: no case folding, no trimming.
    bool belongsToPlaylist(const std::string& name) const;

    // The track goes to the device converted: conversion names what makes its device file
    // (the rule and the state of the source it was made from), and the cache row of the file
    // sent keeps it, so that a track whose conversion changes is sent again. extension, with
    // its dot, replaces the file name's on the device. Empty for a track sent as it is.
    void convertTo(std::string conversion, std::string extension);
    const std::string& getConversion() const { return conversion; }
    // The file name on the device, before the device's naming rules apply.
    std::string getDeviceFileName() const;

private:
    std::vector<std::string> playlists;
    int64_t size;
    std::string location;
    std::string artLocation;
    std::string conversion;
    std::string extension;
};

}  // namespace itunesinfo
