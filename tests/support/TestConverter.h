// A converter for tests of the sync without GStreamer: a track's "converted" file is its
// source's bytes behind a line naming the conversion, made when the sync takes it and kept in
// a folder that outlives the converter (as the program's cache of converted files does). A
// source whose bytes begin with "corrupt" cannot be converted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "media/ITrackConverter.h"
#include "media/ITunesMediaFile.h"

namespace testsupport {

class TestConverter : public media::ITrackConverter {
  public:
    // tracks are the sync's, and must outlive the converter; cancel is the sync's flag.
    TestConverter(const std::vector<itunesinfo::ITunesMediaFile>& tracks, std::string folder,
                  const int& cancel);

    std::string existing(std::size_t track) override;
    uint64_t expectedSize(std::size_t track) override;
    void start(std::vector<std::size_t> order) override;
    Ready take(std::size_t track) override;
    void release(std::size_t track) override;

    // Files made, over the converter's life.
    int made() const { return madeCount; }
    // The order of the last start.
    const std::vector<std::size_t>& order() const { return started; }

  private:
    std::string fileOf(std::size_t track) const;

    const std::vector<itunesinfo::ITunesMediaFile>& tracks;
    std::string folder;
    const int& cancel;
    std::vector<std::size_t> started;
    int madeCount = 0;
};

}  // namespace testsupport
