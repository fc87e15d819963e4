// The fixture of the update tests: a local HTTP server that the program's update address points
// at, no identifier, statistics answer or downloaded package left from an earlier test; a
// release key pair made for the run; and the feeds such a server serves.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <stdexcept>
#include <string>

#include "support/HttpFixture.h"
#include "update/UpdateChecker.h"

namespace updatetest {

inline const std::string kFeedPath = "/apps/quillorymac/desktop/updates/update.xml";

// The feed announcing that version, to be downloaded from source; the package's facts only
// where given.
inline std::string feed(const std::string& version, const std::string& source,
                        const std::string& size = {}, const std::string& sha256 = {},
                        const std::string& signature = {}) {
    std::string facts;
    if (!size.empty()) facts += "<size>" + size + "</size>";
    if (!sha256.empty()) facts += "<sha256>" + sha256 + "</sha256>";
    if (!signature.empty()) facts += "<signature>" + signature + "</signature>";
    return "<?xml version=\"1.0\"?><update><version>" + version + "</version><source>" + source +
           "</source>" + facts + "</update>";
}

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex().toStdString();
}

// A signing key pair made at run time; the secret half never leaves the test.
class KeyPair {
  public:
    KeyPair() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        crypto_sign_keypair(publicHalf, secretHalf);
    }
    QByteArray publicKey() const {
        return QByteArray(reinterpret_cast<const char*>(publicHalf), sizeof publicHalf);
    }
    // The detached signature over bytes, in base64.
    std::string sign(const std::string& bytes) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             secretHalf);
        return QByteArray(reinterpret_cast<const char*>(signature), sizeof signature)
            .toBase64()
            .toStdString();
    }
    // The feed of version whose package at source is bytes, signed with this pair.
    std::string signedFeed(const std::string& version, const std::string& source,
                           const std::string& bytes) const {
        return feed(version, source, std::to_string(bytes.size()), sha256Hex(bytes), sign(bytes));
    }

  private:
    unsigned char publicHalf[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretHalf[crypto_sign_SECRETKEYBYTES];
};

class UpdateTest : public testing::Test {
  protected:
    UpdateTest() {
        qputenv("QUILLORY_UPDATE_SERVER", QByteArray::fromStdString(server.base()));
        QSettings().remove(QStringLiteral("uuid_quillory"));
        QSettings().remove(QStringLiteral("sendstatistics"));
        QDir(UpdateChecker::packageFolder()).removeRecursively();
    }
    ~UpdateTest() override { qunsetenv("QUILLORY_UPDATE_SERVER"); }

    testsupport::HttpFixture server;
    const KeyPair release;
};

}  // namespace updatetest
