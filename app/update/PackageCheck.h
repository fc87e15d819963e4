// The check a downloaded update package must pass before it may reach an installer: exactly the
// number of bytes the feed names, their SHA-256 digest, then a detached Ed25519 signature over
// them made with the release key. The bytes are counted and hashed as they arrive, so that a
// package longer than announced is refused at its first extra byte. Any thread; one instance per
// download.
#pragma once

#include <sodium.h>

#include <QByteArray>
#include <QString>
#include <optional>

class PackageCheck {
  public:
    // What the feed says about its package ("/update/size", "/update/sha256",
    // "/update/signature").
    struct Facts {
        qint64 size = 0;
        QByteArray sha256;     // 32 bytes
        QByteArray signature;  // 64 bytes
    };

    // No package may be larger, whatever its feed says.
    static constexpr qint64 kMaxSize = qint64{512} * 1024 * 1024;

    // The release public key built into the program (QUILLORY_RELEASE_KEY), 32 bytes.
    static QByteArray releaseKey();
    // The facts from the feed's texts: a size of 1 to kMaxSize bytes in decimal digits, a digest
    // in 64 hex digits, a signature in base64; nothing when any of them is missing or malformed.
    static std::optional<Facts> readFacts(const QString& size, const QString& sha256,
                                          const QString& signature);

    PackageCheck(Facts facts, QByteArray publicKey);

    // Counts and hashes the next bytes; false once more bytes than announced have arrived.
    bool add(const char* data, qsizetype length);
    // Whether the bytes added so far are the announced number with the announced digest, and
    // the signature over the bytes of file (the same bytes, written there) verifies with the
    // key. Checked in that order; the file is read only when count and digest match. Call once,
    // after the last add.
    bool verify(const QString& file);

  private:
    Facts facts;
    QByteArray key;
    qint64 received = 0;
    crypto_hash_sha256_state hashing;
};
