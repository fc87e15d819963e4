// Makes the device files of the tracks a sync converts on the way (those whose
// ITunesMediaFile::getConversion() is not empty): the sync names them, in the order it sends
// them, before it sends the first, and then takes each file when its turn comes, so that
// conversion runs ahead of the sender. Tracks are named by their index in the sync's tracks.
// The sync calls it from its one thread; an implementation converts on threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

class ITrackConverter {
  public:
    // A track's device file, once its turn came.
    struct Ready {
        std::string location;  // the complete converted file; empty when it could not be made
        std::string error;     // why not, naming the source ("cannot decode …"), when empty
    };

    // A file converted for the track by an earlier sync, found without converting: the sync
    // asks the device whether it holds one of this size. Empty when there is none.
    virtual std::string existing(std::size_t track) = 0;
    // The size the track's device file will have, as well as it can be told before it is made
    // (exact for one that exists).
    virtual uint64_t expectedSize(std::size_t track) = 0;
    // The tracks the sync sends converted, in the order it sends them. Called once per sync.
    virtual void start(std::vector<std::size_t> order) = 0;
    // Waits until the track's file is made or has failed. A failure of one track is a Ready
    // without location, and the sync skips that track; throws media::CCancelException when the
    // sync is cancelled, and the media::CMediaException family when nothing can be converted
    // (an encoder that is not installed, named in the message with the package to install).
    virtual Ready take(std::size_t track) = 0;
    // The sync is done with the track's file (sent, declined or skipped): the converter may
    // make room for the next.
    virtual void release(std::size_t track) = 0;

  protected:
    ~ITrackConverter() = default;
};

}  // namespace media
