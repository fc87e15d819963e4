// One M3U playlist file being written for a sync: "#EXTM3U", then per entry an LF and
// "./" followed by the track's path on the device; no line end at the end.
#pragma once

#include <fstream>
#include <string>

namespace media {

class PlayList {
  public:
    // Deletes any old file at folder + fileStem + ".m3u", creates it and writes the header.
    // fileStem defaults to makeValidDirName(name). Throws media::CMediaException naming the
    // file when it cannot be created.
    PlayList(std::string name, std::string syncLocation, const std::string& folder,
             std::string fileStem = {});
    ~PlayList();

    PlayList(const PlayList&) = delete;
    PlayList& operator=(const PlayList&) = delete;

    // Appends an entry: the track's "artist folder/album folder/file name" on the device.
    void addEntry(const std::string& devicePath);
    const std::string& getName() const { return name; }
    std::string getAbsolutePath() const { return path; }
    // Closes the file; safe to call again.
    void free();
    // Closes the file and throws media::CMediaException naming it when any write failed.
    void finish();

  private:
    std::string name;
    std::string path;
    std::ofstream stream;
    std::string syncLocation;
};

}  // namespace media
