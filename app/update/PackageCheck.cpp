/*
 * Turns the feed's size, digest and signature texts into Facts, then follows one download. add
 * counts each chunk and feeds it into a running libsodium SHA-256 state. verify finishes that
 * state and compares it with the announced digest. Only when the count and the digest match does
 * it map the written file and check the detached signature over it. add and verify share the byte
 * count, the facts and the hash state, so verify comes once, after the last add.
 */
#include "update/PackageCheck.h"

#include <QFile>
#include <QLoggingCategory>

#include "BuildConfig.h"

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

namespace {

// Accepts only 1 to 18 ASCII digits. Eighteen digits stay below the qint64 maximum of about
// 9.2e18, so toLongLong cannot overflow. A sign, a space or a 19th digit is refused.
bool isDecimal(const QString& text) {
    if (text.isEmpty() || text.size() > 18) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

}  // namespace

QByteArray PackageCheck::releaseKey() {
    // The build accepts only 64 hex digits or 44 base64 characters.
    const QByteArray text(QUILLORY_RELEASE_KEY);
    // Any length other than 64 goes to base64. The key's size is checked only in verify, against
    // crypto_sign_PUBLICKEYBYTES.
    return text.size() == 64 ? QByteArray::fromHex(text) : QByteArray::fromBase64(text);
}

std::optional<PackageCheck::Facts> PackageCheck::readFacts(const QString& size,
                                                           const QString& sha256,
                                                           const QString& signature) {
    const QString sizeText = size.trimmed();
    const QByteArray digestText = sha256.trimmed().toLatin1();
    // The digest text must be exactly 64 characters, twice the 32 digest bytes, before it is
    // decoded. Trimming first lets the feed put whitespace around its values.
    if (!isDecimal(sizeText) || digestText.size() != qsizetype{2} * crypto_hash_sha256_BYTES)
        return {};
    Facts facts;
    facts.size = sizeText.toLongLong();
    // Zero, or anything above kMaxSize (536,870,912 bytes), is refused even when the digits parse.
    if (facts.size < 1 || facts.size > kMaxSize) return {};
    const auto digest = QByteArray::fromHex(digestText);
    // fromHex skips what is not a hex digit; only a full-length result was all digits.
    if (digest.size() != crypto_hash_sha256_BYTES) return {};
    facts.sha256 = digest;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // AbortOnBase64DecodingErrors makes any foreign character fail the whole decode instead of
    // being skipped. The result must then be exactly crypto_sign_BYTES (64) long.
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES) return {};
    facts.signature = decoded.decoded;
    return facts;
}

PackageCheck::PackageCheck(Facts facts, QByteArray publicKey)
    : facts(std::move(facts)), key(std::move(publicKey)) {
    crypto_hash_sha256_init(&hashing);
}

bool PackageCheck::add(const char* data, qsizetype length) {
    received += length;
    // received is counted before the test, so a chunk that crosses the limit is refused whole and
    // never hashed. For example, with size 100 and 60 bytes received, a 50-byte chunk makes 110
    // and returns false.
    if (received > facts.size) return false;
    crypto_hash_sha256_update(&hashing, reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(length));
    return true;
}

bool PackageCheck::verify(const QString& file) {
    // The cheapest check comes first: the count, then the digest, and only after both does the
    // file get opened.
    if (received != facts.size) {
        qCWarning(lcUpdate) << "The package has" << received << "bytes, its feed says"
                            << facts.size;
        return false;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    // Finishing consumes the running hash state, so a second verify would not see the same digest.
    crypto_hash_sha256_final(&hashing, digest);
    // sodium_memcmp compares in constant time, independent of where the bytes first differ.
    if (sodium_memcmp(digest, facts.sha256.constData(), sizeof digest) != 0) {
        qCWarning(lcUpdate) << "The package's SHA-256 digest is not the one its feed names";
        return false;
    }
    if (key.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0) return false;
    QFile package(file);
    // The file must have exactly the counted length, because the signature is checked over the
    // file and not over the hashed stream.
    if (!package.open(QIODevice::ReadOnly) || package.size() != facts.size) return false;
    // Mapped rather than read: a package of hundreds of megabytes needs no copy in memory.
    uchar* bytes = package.map(0, facts.size);
    // A failed mapping refuses the package just as a bad signature would.
    if (bytes == nullptr) return false;
    const bool valid = crypto_sign_verify_detached(
                           reinterpret_cast<const unsigned char*>(facts.signature.constData()),
                           bytes, static_cast<unsigned long long>(facts.size),
                           reinterpret_cast<const unsigned char*>(key.constData())) == 0;
    package.unmap(bytes);
    if (!valid)
        qCWarning(lcUpdate) << "The package's signature does not verify with the release key";
    return valid;
}
