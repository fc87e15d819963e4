// What a sync reports as it goes. Implemented by the caller of Synchronizer::sync, which never
// owns or deletes it.
#pragma once

#include <cstdint>
#include <string>

class SyncStatusCallback {
public:
    // Where the sending of files stands.
    struct Files {
        int tracksDone = 0;  // of the tracks to send: sent, declined or skipped so far
        int tracksToSend = 0;
        // Of the files to send, tracks and album art: the bytes handed to the connection.
        std::int64_t bytesDone = 0;
        std::int64_t bytesToSend = 0;
        // The library's names of the album whose files are being sent.
        std::string artist;
        std::string album;
    };

    // Called on the thread that runs the sync; percent is 0 to 100, message the text to show.
    virtual void onSyncStatus(int percent, std::string message) = 0;
    // Called on the thread that runs the sync before each file is offered and after its bytes
    // went; nothing by default.
    virtual void onFiles(const Files& files) { static_cast<void>(files); }

protected:
    ~SyncStatusCallback() = default;
};
