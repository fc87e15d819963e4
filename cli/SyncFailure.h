// What quillory-sync says and returns when a connection or a sync fails: the error's code and
// message with SyncError's plain words for its kind, and the exit status by which scripts tell
// the kinds apart.
#pragma once

#include <QString>

#include "main/SyncError.h"

class SyncFailure {
  public:
    // "CODE: MESSAGE — EXPLANATION", e.g. "error_connect: Connection refused — is the app open
    // on the phone, and on the same Wi-Fi?"; without the ": MESSAGE" when the message is
    // empty. Pure; safe from any thread.
    static QString describe(const SyncError& error);
    // 3 error_connect, 4 error_disconnect, 5 error_refused, 6 error_communication, 7 error_db,
    // 8 error, 9 error_missing, 10 error_busy, 130 error_cancel (as a shell reports Ctrl-C).
    static int exitStatus(media::ErrorKind kind);
};
