/*
 * Holds one source track's size, local file and art locations and playlist names, and derives the
 * name its file takes on the device, which changes once convertTo has recorded a conversion.
 */
#include "media/ITunesMediaFile.h"

#include <algorithm>
#include <utility>

namespace itunesinfo {

ITunesMediaFile::ITunesMediaFile(std::string artist, std::string album, std::string fileName,
                                 int64_t size, std::string location, std::string artLocation,
                                 std::vector<std::string> playlists)
    : MediaFile(std::move(artist), std::move(album), std::move(fileName), STATUS_UNCHECKED),
      playlists(std::move(playlists)),
      size(size),
      location(std::move(location)),
      artLocation(std::move(artLocation)) {}

void ITunesMediaFile::convertTo(std::string conversion, std::string extension) {
    this->conversion = std::move(conversion);
    this->extension = std::move(extension);
}

std::string ITunesMediaFile::getDeviceFileName() const {
    if (conversion.empty()) return fileName;
    // Only a converted track swaps its last extension: "song.flac" with ".mp3" gives "song.mp3",
    // "README" gives "README.mp3", and ".flac", whose only dot is at position 0, gives
    // ".flac.mp3".
    const std::size_t dot = fileName.rfind('.');
    return (dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot)) + extension;
}

bool ITunesMediaFile::belongsToPlaylist(const std::string& name) const {
    return std::find(playlists.begin(), playlists.end(), name) != playlists.end();
}

}  // namespace itunesinfo
