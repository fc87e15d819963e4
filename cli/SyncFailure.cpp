/*
 * Turns a failed connection or sync into what the command line shows and returns: a one-line
 * description and an exit status chosen by the error's kind.
 */
#include "SyncFailure.h"

int SyncFailure::exitStatus(media::ErrorKind kind) {
    // Documented in --help and quillory-sync(1): scripts rely on them.
    switch (kind) {
        // Unexpected, like any kind not listed here, leaves the switch and gets the general status
        // 8.
        case media::ErrorKind::Unexpected:
            break;
        case media::ErrorKind::Connect:
            return 3;
        case media::ErrorKind::Disconnect:
            return 4;
        case media::ErrorKind::Refused:
            return 5;
        case media::ErrorKind::Communication:
            return 6;
        case media::ErrorKind::Cache:
            return 7;
        case media::ErrorKind::MissingMusic:
            return 9;
        case media::ErrorKind::DeviceBusy:
            return 10;
        case media::ErrorKind::NeedsPairing:
            return 11;
        case media::ErrorKind::Downgrade:
            return 12;
        case media::ErrorKind::Cancelled:
            return 130;
    }
    return 8;
}

QString SyncFailure::describe(const SyncError& error) {
    // An empty message drops the ": MESSAGE" part rather than printing an empty one.
    if (error.message.isEmpty()) {
        return QStringLiteral("%1 \u2014 %2").arg(error.code(), error.explanation());
    }
    return QStringLiteral("%1: %2 \u2014 %3").arg(error.code(), error.message, error.explanation());
}
