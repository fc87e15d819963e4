// The engine's error family: the only exceptions that leave libQuillorylib. `message` is the
// text for the user; kind() tells the kinds apart, and what() is the kind's fixed code, as logs
// and quillory-sync's messages show it.
#pragma once

#include <exception>
#include <string>

#include "quillory_export.h"

namespace media {

// What went wrong, one kind per class of the family below. The code of each kind (what() of
// its class) is given beside it.
enum class ErrorKind {
    Unexpected,     // "error": none of the kinds below
    Cache,          // "error_db"
    Connect,        // "error_connect"
    Disconnect,     // "error_disconnect"
    Refused,        // "error_refused"
    Communication,  // "error_communication"
    Cancelled,      // "error_cancel"
    MissingMusic,   // "error_missing"
    DeviceBusy,     // "error_busy"
    NeedsPairing,   // "error_pairing"
    Downgrade,      // "error_downgrade"
};

class QUILLORY_EXPORT CMediaException : public std::exception {
  public:
    explicit CMediaException(std::string message);
    ~CMediaException() override;
    // ErrorKind::Unexpected; each class of the family names its own.
    virtual ErrorKind kind() const noexcept;
    // codeOf(kind()).
    const char* what() const noexcept override;
    // The fixed code of a kind ("error_connect"): the one place kinds become text. Never null.
    static const char* codeOf(ErrorKind kind) noexcept;

    std::string message;
};

// The media cache failed: SQLite's message for the connection.
class QUILLORY_EXPORT CDBException : public CMediaException {
  public:
    explicit CDBException(std::string message);
    ~CDBException() override;
    ErrorKind kind() const noexcept override;  // Cache
};

// The device app could not be reached.
class QUILLORY_EXPORT CMediaConnectException : public CMediaException {
  public:
    explicit CMediaConnectException(std::string message);
    ~CMediaConnectException() override;
    ErrorKind kind() const noexcept override;  // Connect
};

// An open connection failed, or a reply came without its status.
class QUILLORY_EXPORT CMediaDisconnectException : public CMediaException {
  public:
    explicit CMediaDisconnectException(std::string message);
    ~CMediaDisconnectException() override;
    ErrorKind kind() const noexcept override;  // Disconnect
};

// The device app answered "fail"; the message is its reason.
class QUILLORY_EXPORT CMediaRefusedException : public CMediaException {
  public:
    explicit CMediaRefusedException(std::string message);
    ~CMediaRefusedException() override;
    ErrorKind kind() const noexcept override;  // Refused
};

// The device app declined one file: it answered the file's offer, or the file's bytes, neither
// "ok" nor "fail", so the file is not known to be on the device. The sync driver skips that
// file without a cache row and goes on; other callers see a refusal.
class QUILLORY_EXPORT CMediaDeclinedException : public CMediaRefusedException {
  public:
    explicit CMediaDeclinedException(std::string message);
    ~CMediaDeclinedException() override;
};

// A reply that could not be understood.
class QUILLORY_EXPORT CMediaCommunicationException : public CMediaException {
  public:
    explicit CMediaCommunicationException(std::string message);
    ~CMediaCommunicationException() override;
    ErrorKind kind() const noexcept override;  // Communication
};

// A file transfer saw the cancel flag set.
class QUILLORY_EXPORT CCancelException : public CMediaException {
  public:
    explicit CCancelException(std::string message);
    ~CCancelException() override;
    ErrorKind kind() const noexcept override;  // Cancelled
};

// Too many of a sync's tracks have no local file: the music drive is not mounted or the music
// folder moved. The message names the missing folder; nothing was sent or deleted.
class QUILLORY_EXPORT CMissingMusicException : public CMediaException {
  public:
    explicit CMissingMusicException(std::string message);
    ~CMissingMusicException() override;
    ErrorKind kind() const noexcept override;  // MissingMusic
};

// Another sync to the same device is running (from this program or another); nothing was done.
class QUILLORY_EXPORT CDeviceBusyException : public CMediaException {
  public:
    explicit CDeviceBusyException(std::string message);
    ~CDeviceBusyException() override;
    ErrorKind kind() const noexcept override;  // DeviceBusy
};

// The device serves only computers paired with it, and this one is not (or no longer, or the
// pairing code was not accepted); the message says which. Nothing was sent.
class QUILLORY_EXPORT CNeedsPairingException : public CMediaException {
  public:
    explicit CNeedsPairingException(std::string message);
    ~CNeedsPairingException() override;
    ErrorKind kind() const noexcept override;  // NeedsPairing
};

// A device this computer is paired with answered as one that needs no pairing: another machine
// may be posing as it. Nothing was sent.
class QUILLORY_EXPORT CDowngradeException : public CMediaException {
  public:
    explicit CDowngradeException(std::string message);
    ~CDowngradeException() override;
    ErrorKind kind() const noexcept override;  // Downgrade
};

}  // namespace media
