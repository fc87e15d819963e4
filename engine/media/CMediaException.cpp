/*
 * Defines the error family: the base class keeps the user's message and reports
 * ErrorKind::Unexpected, and each subclass, generated by one macro, overrides only kind(). what()
 * is derived from kind() through codeOf, so no subclass stores its code. CMediaDeclinedException
 * overrides nothing, so it keeps the Refused kind and reports "error_refused".
 */
#include "media/CMediaException.h"

#include <utility>

namespace media {

CMediaException::CMediaException(std::string message) : message(std::move(message)) {}
CMediaException::~CMediaException() = default;

ErrorKind CMediaException::kind() const noexcept {
    return ErrorKind::Unexpected;
}

const char* CMediaException::what() const noexcept {
    return codeOf(kind());
}

// Unexpected breaks out of the switch instead of returning, so it shares the final "error" with
// any value cast into the enum outside its listed kinds; every path returns a string literal,
// never null.
const char* CMediaException::codeOf(ErrorKind kind) noexcept {
    // The codes are part of quillory-sync's output and of the log: they never change.
    switch (kind) {
        case ErrorKind::Unexpected:
            break;
        case ErrorKind::Cache:
            return "error_db";
        case ErrorKind::Connect:
            return "error_connect";
        case ErrorKind::Disconnect:
            return "error_disconnect";
        case ErrorKind::Refused:
            return "error_refused";
        case ErrorKind::Communication:
            return "error_communication";
        case ErrorKind::Cancelled:
            return "error_cancel";
        case ErrorKind::MissingMusic:
            return "error_missing";
        case ErrorKind::DeviceBusy:
            return "error_busy";
        case ErrorKind::NeedsPairing:
            return "error_pairing";
        case ErrorKind::Downgrade:
            return "error_downgrade";
    }
    return "error";
}

// Each expansion defines one class's constructor, destructor and kind(); theKind is an enumerator
// name, so (CDBException, Cache) makes kind() return ErrorKind::Cache and what() return
// "error_db".
#define QUILLORY_MEDIA_EXCEPTION(Class, theKind)                               \
    Class::Class(std::string message) : CMediaException(std::move(message)) {} \
    Class::~Class() = default;                                                 \
    ErrorKind Class::kind() const noexcept {                                   \
        return ErrorKind::theKind;                                             \
    }

QUILLORY_MEDIA_EXCEPTION(CDBException, Cache)
QUILLORY_MEDIA_EXCEPTION(CMediaConnectException, Connect)
QUILLORY_MEDIA_EXCEPTION(CMediaDisconnectException, Disconnect)
QUILLORY_MEDIA_EXCEPTION(CMediaRefusedException, Refused)
QUILLORY_MEDIA_EXCEPTION(CMediaCommunicationException, Communication)
QUILLORY_MEDIA_EXCEPTION(CCancelException, Cancelled)
QUILLORY_MEDIA_EXCEPTION(CMissingMusicException, MissingMusic)
QUILLORY_MEDIA_EXCEPTION(CDeviceBusyException, DeviceBusy)
QUILLORY_MEDIA_EXCEPTION(CNeedsPairingException, NeedsPairing)
QUILLORY_MEDIA_EXCEPTION(CDowngradeException, Downgrade)

#undef QUILLORY_MEDIA_EXCEPTION

CMediaDeclinedException::CMediaDeclinedException(std::string message)
    : CMediaRefusedException(std::move(message)) {}
CMediaDeclinedException::~CMediaDeclinedException() = default;

}  // namespace media
