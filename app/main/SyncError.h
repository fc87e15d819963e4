// Why a sync (or the connection before it) failed: the engine error's kind and message, and the
// plain words the window and quillory-sync both use for it. Plain data; any thread.
#pragma once

#include <QString>

#include "media/CMediaException.h"

struct SyncError {
    media::ErrorKind kind = media::ErrorKind::Unexpected;
    QString message;  // the engine's words for what happened, shown as they are; may be empty

    // The kind and message of a caught engine error.
    static SyncError of(const media::CMediaException& error);

    // The kind's fixed code, e.g. "error_connect" (media::CMediaException::codeOf).
    QString code() const;
    // A heading in plain words, e.g. "Cannot reach the device".
    QString title() const;
    // What the kind means and what to do about it, as a clause without a leading capital, e.g.
    // "is the app open on the phone, and on the same Wi-Fi?"
    QString explanation() const;
    // Whether syncing again may help without the user changing anything in the program: the
    // cause lies outside it (the network, the device, a drive, another sync). Not for a cancel,
    // an answer the program cannot understand or an unexpected error.
    bool retryHelps() const;

    bool operator==(const SyncError& other) const = default;
};
