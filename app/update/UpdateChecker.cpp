/*
 * Implements the update client. The statistics request and the feed are blocking GETs, each run on
 * the calling thread in a local event loop. The package download runs asynchronously on a member
 * QNetworkAccessManager and streams into a Download record. Every request is built by requestFor
 * and watched by guardRedirects, so all of them share the same headers, time-out and https-only
 * redirect rule. downloadUpdate works only after isUpdateAvailable has stored the feed address,
 * the package address and the facts. received and finished then pass bytes into the record's
 * PackageCheck and its .part file, and end closes, verifies, renames or deletes the file and calls
 * the delegate.
 */
#include "update/UpdateChecker.h"

#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <pugixml.hpp>

#include "BuildConfig.h"
#include "environment/PrivateFolder.h"
#include "environment/ProgramIdentity.h"
#include "update/UpdateSettings.h"
#include "util/Utils.h"

Q_LOGGING_CATEGORY(lcUpdate, "quillory.update")

namespace {

constexpr int kStatsTimeoutMs = 5000;
constexpr int kFeedTimeoutMs = 7000;
constexpr int kDownloadTimeoutMs = 60000;
// At most five redirects per request, and each one must still pass mayFollowRedirect.
constexpr int kMaxRedirects = 5;
// What the network layer may hold of a download before it is written out.
constexpr qint64 kDownloadChunk = qint64{1024} * 1024;
// The same key that UpdateSettings removes when statistics are turned off.
const char* const kIdKey = "uuid_quillory";
// The program's own names: the feed's address says nothing about where a package lands.
const char* const kPackageName = "QuilloryMac-update.deb";
// The download is written under this name and becomes kPackageName only once verified, so a
// half-written file never carries the package's name.
const char* const kPartName = "QuilloryMac-update.deb.part";

QNetworkRequest requestFor(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // AlwaysNetwork means a cached copy never answers for the feed or the package.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // With UserVerifiedRedirectPolicy, each redirect waits until redirectAllowed is emitted;
    // guardRedirects decides whether it is.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Fixed headers instead of Qt's: its defaults would tell the server the user's languages,
    // and a compressed answer is bytes the size and signature checks did not see.
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("QuilloryMac"));
    request.setRawHeader("Accept-Language", "*");
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

// Follows the reply's redirects that mayFollowRedirect allows and ends it at any other.
void guardRedirects(QNetworkReply* reply) {
    // The reply is the connection's context, so the handler goes away with the reply.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (UpdateChecker::mayFollowRedirect(target)) {
            emit reply->redirectAllowed();
            return;
        }
        qCWarning(lcUpdate).noquote() << "Refused a redirect to" << target.toString();
        // Aborting ends the reply with an error, so get returns nothing and a download ends as a
        // failed one.
        reply->abort();
    });
}

// One GET on the calling thread, waiting for at most timeout; the reply's body, or nothing
// (with the reason) on a transport error or a body of more than kMaxFeedBytes.
std::optional<QByteArray> get(const QUrl& url, int timeoutMs, QString* error = nullptr) {
    // The manager is local to each call, which lets get run on any thread; it and the reply live
    // only for this call.
    QNetworkAccessManager network;
    const std::unique_ptr<QNetworkReply> reply(network.get(requestFor(url, timeoutMs)));
    guardRedirects(reply.get());
    // The buffer holds one byte more than the limit, just enough to notice that a body is too
    // long.
    reply->setReadBufferSize(UpdateChecker::kMaxFeedBytes + 1);
    QByteArray body;
    bool tooLong = false;
    auto endTooLong = [&] {
        tooLong = true;
        reply->abort();
    };
    // A declared Content-Length over 64 KiB ends the request before any body is read. An answer
    // that declares no length is caught by the count in readyRead.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > UpdateChecker::kMaxFeedBytes) endTooLong();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        body += reply->readAll();
        if (body.size() > UpdateChecker::kMaxFeedBytes) endTooLong();
    });
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished, for example on an immediate error, would never emit
    // finished into this loop, so the loop runs only while the reply is still running.
    if (reply->isRunning()) loop.exec();
    // Collects bytes that arrived after the last readyRead. This is skipped after endTooLong,
    // since that body is refused anyway.
    if (!tooLong && reply->isOpen()) body += reply->readAll();
    if (tooLong || body.size() > UpdateChecker::kMaxFeedBytes) {
        if (error != nullptr) *error = QStringLiteral("the answer is longer than 64 KiB");
        return std::nullopt;
    }
    // A successful empty body comes back as an empty array, and isUpdateAvailable treats it as no
    // update.
    if (reply->error() != QNetworkReply::NoError) {
        if (error != nullptr) *error = reply->errorString();
        return std::nullopt;
    }
    return body;
}

// The string value of the first node at path, or nothing when there is none.
std::optional<QString> firstValue(const pugi::xml_document& document, const char* path) {
    const pugi::xpath_node found = document.select_node(path);
    if (!found) return std::nullopt;
    // string(.) yields the text of the node and all its descendants, so markup inside a value
    // flattens to its text. An empty element gives "" rather than nothing.
    return QString::fromStdString(pugi::xpath_query("string(.)").evaluate_string(found));
}

// Writes all of bytes at once: "", or why it failed. A failed or short write is the end of the
// download.
QString writeAll(int fd, const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    ssize_t written = 0;
    // Retries only when a signal interrupted write before it wrote anything. A partial write is
    // not retried but reported below.
    do {
        written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0) return qt_error_string(errno);
    // For example, 700 of 1024 bytes written is reported as "only 700 of 1024 bytes were written".
    if (written < bytes.size()) {
        return QStringLiteral("only %1 of %2 bytes were written").arg(written).arg(bytes.size());
    }
    return {};
}

}  // namespace

// One running download: the verifier, the open descriptor of the .part file, both paths, and the
// reply. end takes the record over, closes fd itself and sets it to -1, so the destructor closes
// it only when end never ran.
struct UpdateChecker::Download {
    Download(const PackageCheck::Facts& facts, const QByteArray& key, int fd, const QString& folder)
        : check(facts, key),
          fd(fd),
          part(folder + QLatin1Char('/') + QLatin1String(kPartName)),
          target(folder + QLatin1Char('/') + QLatin1String(kPackageName)) {}
    ~Download() {
        if (fd >= 0) ::close(fd);
    }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    PackageCheck check;
    int fd;
    QString part;
    QString target;
    QNetworkReply* reply = nullptr;
};

// network stays null until the first download. A checker used only for the blocking requests never
// creates one.
UpdateChecker::UpdateChecker(QByteArray publicKey) : publicKey(std::move(publicKey)) {}

UpdateChecker::~UpdateChecker() {
    // Disconnecting first keeps the abort from reaching finished or end during destruction. The
    // partial file is removed and the delegate is not called.
    if (!download) return;
    download->reply->disconnect(this);
    download->reply->abort();
    QFile::remove(download->part);
}

QString UpdateChecker::serverBase() {
    QString base = qEnvironmentVariable("QUILLORY_UPDATE_SERVER");
    if (base.isEmpty()) base = QSettings().value(QStringLiteral("updateserver")).toString();
    if (base.isEmpty()) base = QStringLiteral(QUILLORY_UPDATE_SERVER);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QString UpdateChecker::statsQuery(const QString& id, const QString& version, const QString& os) {
    QString system = os;
    // Spaces become '+', the form encoding of a space; "Some OS 1.2" becomes "Some+OS+1.2". The
    // arguments are inserted as given.
    system.replace(QLatin1Char(' '), QLatin1Char('+'));
    return QStringLiteral(
               "/apps/quillorymac/desktop/updates/update_stats.php"
               "?id=%1&version=%2&os=%3&type=quillorymacbeta")
        .arg(id, version, system);
}

bool UpdateChecker::mayFollowRedirect(const QUrl& target) {
    return target.isValid() && target.scheme() == QLatin1String("https");
}

QString UpdateChecker::packageFolder() {
    return PrivateFolder::path() + QStringLiteral("/updates");
}

void UpdateChecker::updateStats() {
    // Returns before the settings are touched, so without a yes no identifier is ever made.
    if (!UpdateSettings::sendStatistics()) return;
    QSettings settings;
    // A missing identifier is made once and stored. sync writes it out now rather than when
    // settings goes away.
    QString id = settings.value(QLatin1String(kIdKey)).toString();
    if (id.isEmpty()) {
        id = ProgramIdentity::UUIDString();
        settings.setValue(QLatin1String(kIdKey), id);
        settings.sync();
    }
    // TolerantMode takes the query as written. The answer and any error are ignored.
    const QString query =
        statsQuery(id, ProgramIdentity::shared().getAppVersion(), QSysInfo::prettyProductName());
    get(QUrl(serverBase() + query, QUrl::TolerantMode), kStatsTimeoutMs);
}

bool UpdateChecker::isUpdateAvailable() {
    if (!UpdateSettings::builtIn()) return false;
    const QUrl address(serverBase() +
                       QStringLiteral("/apps/quillorymac/desktop/updates/update.xml"));
    QString error;
    const std::optional<QByteArray> feed = get(address, kFeedTimeoutMs, &error);
    // A failed fetch or an empty feed counts as no update. Only a failure that has a reason is
    // logged.
    if (!feed || feed->isEmpty()) {
        if (!error.isEmpty()) qCWarning(lcUpdate).noquote() << "Update check failed:" << error;
        return false;
    }
    const std::optional<Feed> found = parseFeed(*feed);
    if (!found) return false;
    // compareVersion above zero means the feed's version is the greater one.
    const bool newer =
        Utils::compareVersion(found->version.toStdString(),
                              ProgramIdentity::shared().getAppVersion().toStdString()) > 0;
    // The stored fields change only for a newer version, so an equal or older feed leaves an
    // earlier result in place.
    if (newer) {
        version = found->version;
        versionLocation = found->source;
        facts = found->package;
        // Kept so that downloadUpdate can refuse a plain http package address from an https feed.
        feedAddress = address;
    }
    return newer;
}

std::optional<UpdateChecker::Feed> UpdateChecker::parseFeed(const QByteArray& feed) {
    pugi::xml_document document;
    if (!document.load_buffer(feed.constData(), static_cast<std::size_t>(feed.size())))
        return std::nullopt;
    const std::optional<QString> newest = firstValue(document, "/update/version");
    if (!newest) return std::nullopt;
    const std::optional<QString> source = firstValue(document, "/update/source");
    if (!source) return std::nullopt;
    // The package facts may be absent. Such a feed still reports its version, but downloadUpdate
    // will not download from it.
    Feed found{*newest, *source, std::nullopt};
    const std::optional<QString> size = firstValue(document, "/update/size");
    const std::optional<QString> sha256 = firstValue(document, "/update/sha256");
    const std::optional<QString> signature = firstValue(document, "/update/signature");
    // Facts are read only when all three texts exist. A malformed one makes readFacts return
    // nothing, the same as a missing one.
    if (size && sha256 && signature) {
        found.package = PackageCheck::readFacts(*size, *sha256, *signature);
    }
    return found;
}

bool UpdateChecker::downloadUpdate() {
    // Needs an earlier isUpdateAvailable that found a newer version, and returns false while a
    // download record exists.
    if (!versionLocation || download) return false;
    const QUrl url(*versionLocation);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    // An http feed may name either scheme; an https feed may name only https.
    if (feedAddress.scheme() == QLatin1String("https") && scheme != QLatin1String("https")) {
        qCWarning(lcUpdate).noquote()
            << "Not downloading a package over plain HTTP:" << url.toString();
        return false;
    }
    if (!facts) {
        qCWarning(lcUpdate) << "The feed names no valid size, SHA-256 digest and signature for"
                               " its package: nothing is downloaded";
        return false;
    }
    // A folder of its own in the private folder, never through a link: the package is handed
    // to an installer, so nobody else may choose or replace what lands there.
    if (PrivateFolder::ensure().isEmpty()) return false;
    // The updates subfolder is made only after the private folder itself is in place.
    const QString folder = PrivateFolder::ensure(packageFolder());
    if (folder.isEmpty()) return false;
    // A negative value means the file could not be opened. From here on the descriptor belongs to
    // the Download record.
    const int fd = PrivateFolder::openForWriting(folder, QLatin1String(kPartName));
    if (fd < 0) return false;
    download = std::make_unique<Download>(*facts, publicKey, fd, folder);
    // The manager is a child of this checker, so it is destroyed with it.
    if (network == nullptr) network = new QNetworkAccessManager(this);
    QNetworkReply* reply = network->get(requestFor(url, kDownloadTimeoutMs));
    download->reply = reply;
    guardRedirects(reply);
    // The network layer then holds at most 1 MiB; the rest waits until received drains the buffer.
    reply->setReadBufferSize(kDownloadChunk);
    // A declared length above the feed's size ends the download before any byte is kept. A shorter
    // declared length is left to the count check in verify.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, size = facts->size] {
        const QVariant length = download->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > size) {
            qCWarning(lcUpdate) << "The package would be longer than its feed says";
            end(false);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &UpdateChecker::received);
    connect(reply, &QNetworkReply::finished, this, &UpdateChecker::finished);
    return true;
}

void UpdateChecker::received() {
    // readAll empties the read buffer, which lets the next chunk come in.
    const QByteArray bytes = download->reply->readAll();
    // Bytes are counted and hashed before they are written, so bytes past the announced size never
    // reach the file.
    if (!download->check.add(bytes.constData(), bytes.size())) {
        qCWarning(lcUpdate) << "The package is longer than its feed says";
        end(false);
    } else if (const QString failure = writeAll(download->fd, bytes); !failure.isEmpty()) {
        qCWarning(lcUpdate).noquote()
            << "Cannot write the package to" << download->part << ":" << failure;
        end(false);
    }
}

void UpdateChecker::finished() {
    if (download->reply->error() != QNetworkReply::NoError) {
        qCWarning(lcUpdate).noquote()
            << "Download failed! Error -" << download->reply->errorString()
            << download->reply->url().toString();
        end(false);
        return;
    }
    // Takes in bytes that came after the last readyRead. received may itself end the download, so
    // end(true) runs only while download is still set.
    received();
    if (download) end(true);
}

void UpdateChecker::end(bool whole) {
    // Moving the record out clears download before the delegate runs, so the delegate may start a
    // new download. The record dies when this returns.
    const std::unique_ptr<Download> ending = std::move(download);
    ending->reply->disconnect(this);
    if (ending->reply->isRunning()) ending->reply->abort();
    // Deleted later, not now, because end can run inside one of this reply's own signals.
    ending->reply->deleteLater();
    // The descriptor is closed before verify reads the file by its path, and a failed close counts
    // as a failed download.
    const bool closed = ::close(ending->fd) == 0;
    ending->fd = -1;
    const QByteArray part = QFile::encodeName(ending->part);
    // Renamed only once verified: rename replaces whatever was under the name, a link
    // included, without following it.
    const bool verified =
        whole && closed && ending->check.verify(ending->part) &&
        std::rename(part.constData(), QFile::encodeName(ending->target).constData()) == 0;
    if (verified) {
        qCInfo(lcUpdate).noquote() << "Downloaded and verified the package" << ending->target;
    } else {
        // A broken or unverified download is no package: it must not be left to look like one.
        ::unlink(part.constData());
    }
    // Called last, when the file is either in place or gone: the target path when it verified,
    // otherwise nothing.
    if (delegate) delegate(verified ? std::optional<QString>(ending->target) : std::nullopt);
}
