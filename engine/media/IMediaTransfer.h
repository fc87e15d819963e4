// The operations the sync driver needs of a connection to a device. The slot order is fixed.
//
// Existence checks and file offers are requests: they go out ahead of their replies, and the
// connection keeps which requests await a reply, reading the replies in the order the requests
// went (the device app reads its commands from one stream and answers each in turn). A caller
// that reads each reply before its next request speaks one command at a time; one that sends
// ahead saves a round trip per request. A file's bytes never go before its offer was answered
// "ok": a device that declined would read them as commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace media {

class IMediaTransfer {
public:
  // What a request was, as its reply reports it.
  enum class Request {
      Check,  // "check_and_refresh_existing"
      Offer,  // "syncmedia" or "syncart", before the bytes
      Bytes,  // the bytes of an accepted offer
  };
  struct Reply {
      std::size_t id = 0;  // the number the caller gave the request
      Request request = Request::Check;
      enum class Status {
          Ok,        // "ok"
          Declined,  // any other response: for a file, not stored and not refused
          Refused,   // "fail"
      } status = Status::Ok;
      // A check's "status" member ("doesnotexist" and "sizemismatch" mean the file must be
      // sent again), or the reason of a refusal; empty otherwise.
      std::string text;
  };

    // Opens the connection and performs the handshake. Throws the CMediaException family.
    virtual void init() = 0;
    // Deletes that file on the device. Has no reply.
    virtual void remove(std::string artistDir, std::string albumDir, std::string fileName) = 0;
    // Deletes every playlist the device holds. Has no reply.
    virtual void removePlaylists() = 0;
    // Stores the local playlist file on the device under fileName, waiting for its replies;
    // needs no request awaiting a reply.
    virtual void syncPlaylist(std::string location, std::string fileName) = 0;
    // Ends the conversation with a farewell command.
    virtual void done() = 0;
    // Closes the connection, forgetting the requests that await replies; safe after a failed
    // command and when already closed.
    virtual void free() = 0;

    // Asks whether the device holds the file at that path with that size; refresh asks it to
    // refresh the file's entry in its media index too.
    virtual void sendCheck(std::size_t id, uint64_t size, std::string artistDir,
                           std::string albumDir, std::string fileName, bool refresh) = 0;
    // Offers the local file: "syncmedia" for a track, "syncart" (art true) for an album's art,
    // announcing the file's size now.
    virtual void sendOffer(std::size_t id, bool art, std::string location, std::string artistDir,
                           std::string albumDir, std::string fileName) = 0;
    // Streams the announced bytes of the offer numbered id, whose reply was read as Ok; its
    // reply (stored or not) is a request of its own. Throws CCancelException when the cancel
    // flag is seen between chunks, and CMediaException, closing the connection, when the file
    // changed size since it was offered.
    virtual void sendBytes(std::size_t id) = 0;
    // Reads the reply of the oldest request awaiting one. Throws the CMediaException family
    // for a broken connection or a reply that cannot be understood, and when none awaits.
    virtual Reply readReply() = 0;
    // How many requests await their replies.
    virtual std::size_t pending() const = 0;

  protected:
    ~IMediaTransfer() = default;
};

}  // namespace media
