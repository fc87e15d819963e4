// Talks to the maker's update server: the statistics request (only with the user's consent, see
// UpdateSettings), the update feed "/apps/quillorymac/desktop/updates/update.xml"
// ("/update/version", "/update/source", and the package's "/update/size", "/update/sha256",
// "/update/signature"), and the download of the installer package into a folder of its own in
// the user's private folder, where only a package that passes its PackageCheck stays.
// Redirects are followed only to https addresses; the feed may have at most 64 KiB.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "update/PackageCheck.h"

class QNetworkAccessManager;
class QNetworkReply;

class UpdateChecker : public QObject {
    Q_OBJECT
  public:
    // Called once per started download: the package's path, or absent when it failed or did
    // not pass its check.
    using Delegate = std::function<void(const std::optional<QString>&)>;

    // What a feed says.
    struct Feed {
        QString version;
        QString source;
        // Absent when the feed does not name the package's size, digest and signature.
        std::optional<PackageCheck::Facts> package;
    };

    static constexpr qsizetype kMaxFeedBytes = qsizetype{64} * 1024;

    // Packages are checked with publicKey (32 bytes), the release key unless a test says so.
    explicit UpdateChecker(QByteArray publicKey = PackageCheck::releaseKey());
    ~UpdateChecker() override;

    // The server's base address: QUILLORY_UPDATE_SERVER in the environment, else the settings
    // key "updateserver", else the one the program was built with.
    static QString serverBase();
    // The statistics request's path and query, e.g. for an identifier and the running system.
    static QString statsQuery(const QString& id, const QString& version, const QString& os);
    // Whether a request may follow a redirect to target: only to https, so that nobody on the
    // way can send an https request to a plain address, nor a plain one elsewhere.
    static bool mayFollowRedirect(const QUrl& target);
    // The folder packages are downloaded to: "updates" in the private folder.
    static QString packageFolder();

    // The version and the package address of a feed, with the package's facts when it has them;
    // nothing when it is not XML or lacks the version or the address.
    static std::optional<Feed> parseFeed(const QByteArray& feed);

    // Sends the statistics request (blocking, at most 5 s) when the user agreed to it; every
    // failure is ignored. Makes and keeps the installation identifier "uuid_quillory" the first
    // time. Any thread.
    void updateStats();
    // Fetches the feed (blocking, at most 7 s); true when its version is newer than the
    // program's, which then keeps the version, the package address and its facts. Any thread.
    bool isUpdateAvailable();
    std::optional<QString> getVersion() const { return version; }
    std::optional<QString> getVersionLocation() const { return versionLocation; }

    void setDelegate(Delegate callback) { delegate = std::move(callback); }
    // Starts downloading the package into packageFolder(), replacing an older download. False
    // when it cannot start (no callback follows then): no package address, no size, digest or
    // signature in the feed, a plain address from an https feed, or no usable folder. Otherwise
    // exactly one delegate call, on this thread. Main thread.
    bool downloadUpdate();

  private:
    struct Download;

    void received();
    void finished();
    // Ends the download: the package's path when it is whole and verified, else nothing (and
    // no file is left).
    void end(bool whole);

    QByteArray publicKey;
    std::optional<QString> version;
    std::optional<QString> versionLocation;
    std::optional<PackageCheck::Facts> facts;
    QUrl feedAddress;
    Delegate delegate;
    QNetworkAccessManager* network = nullptr;
    std::unique_ptr<Download> download;
};
