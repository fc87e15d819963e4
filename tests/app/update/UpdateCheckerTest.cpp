/*
 * Tests UpdateChecker against the UpdateTest fixture's local HTTP server and its release key.
 * Usage statistics go out only with consent, and the stored identifier goes when consent is
 * withdrawn. The feed must be well formed, complete, within its size cap and newer than the
 * running version. Redirects are followed only to https. A downloaded package must match the
 * announced size, digest and release signature before it lands under a fixed name in an owner-only
 * folder. It replaces a planted symlink without writing through it, and a failed write leaves
 * nothing behind.
 */
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QSettings>
#include <csignal>

#include "app/update/UpdateTest.h"
#include "environment/PrivateFolder.h"
#include "environment/ProgramIdentity.h"
#include "support/HttpFixture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "update/PackageCheck.h"
#include "update/UpdateSettings.h"

namespace {

using testsupport::HttpFixture;
using testsupport::waitFor;
using updatetest::feed;
using updatetest::KeyPair;
using updatetest::kFeedPath;
using updatetest::sha256Hex;
using updatetest::UpdateTest;

// The path that every statistics request line must begin with.
const std::string kStatsPath = "/apps/quillorymac/desktop/updates/update_stats.php";
// The only name a landed package gets, whatever the feed's address calls it.
const QString kPackageName = QStringLiteral("QuilloryMac-update.deb");

// Bytes that need several reads to arrive.
std::string packageBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Each byte comes from its index, so a flipped byte or a truncated copy fails the
    // byte-for-byte compare.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
}

// What the package folder holds, by name.
QStringList packageFolderEntries() {
    // Hidden and system entries are listed too, so a leftover temporary or dot file shows up as a
    // non-empty list.
    return QDir(UpdateChecker::packageFolder())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Starts the checker's download and waits for its end: the path it reported, or nothing when
// it failed or could not start.
std::optional<QString> downloadWith(UpdateChecker& checker) {
    int calls = 0;
    std::optional<QString> path;
    checker.setDelegate([&](const std::optional<QString>& result) {
        ++calls;
        path = result;
    });
    // A false return means no request was made, so the delegate would never be called and waiting
    // would only time out.
    if (!checker.downloadUpdate()) return std::nullopt;
    EXPECT_TRUE(waitFor([&] { return calls > 0; }));
    // Nothing can call again once the download's reply is gone.
    EXPECT_TRUE(waitFor([&] { return checker.findChildren<QNetworkReply*>().isEmpty(); }));
    // The delegate must fire exactly once per download, failures included.
    EXPECT_EQ(calls, 1);
    return path;
}

TEST_F(UpdateTest, StatisticsOnlyWithConsentAndNeverTheLoginName) {
    // The login name is planted in both variables, so the raw-request scan below would catch it in
    // any request.
    qputenv("USER", "quillorylogin");
    qputenv("LOGNAME", "quillorylogin");
    // statsQuery encodes spaces as '+', leaves '/', '(' and ')' as they are, and appends a fixed
    // type.
    EXPECT_EQ(UpdateChecker::statsQuery(QStringLiteral("ID"), QStringLiteral("1.0.0"),
                                        QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
              QStringLiteral("/apps/quillorymac/desktop/updates/update_stats.php?id=ID"
                             "&version=1.0.0&os=Debian+GNU/Linux+12+(bookworm)"
                             "&type=quillorymacbeta"));
    // Not asked yet, then answered no: nothing is sent and no identifier is made.
    UpdateChecker().updateStats();
    UpdateSettings::setSendStatistics(false);
    UpdateChecker().updateStats();
    // Neither the unset consent nor the refusal sent anything.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("uuid_quillory")));

    UpdateSettings::setSendStatistics(true);
    UpdateChecker().updateStats();
    const QString id = QSettings().value(QStringLiteral("uuid_quillory")).toString();
    // 36 is the hyphenated text form of a UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36);
    UpdateChecker().updateStats();  // a second start
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second start reuses the stored identifier, so both request lines are identical.
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(requests[0].rfind(kStatsPath + "?id=" + id.toStdString() + "&version=" +
                                    ProgramIdentity::shared().getAppVersion().toStdString() + "&os=",
                                0),
              0u)
        << requests[0];
    // No raw space is present, so the os value went out encoded.
    EXPECT_EQ(requests[0].find(' '), std::string::npos);
    EXPECT_TRUE(requests[0].ends_with("&type=quillorymacbeta")) << requests[0];
    for (const std::string& request : server.rawRequests()) {
        EXPECT_EQ(request.find("quillorylogin"), std::string::npos) << request;
    }
    // Turned off again: the identifier goes.
    UpdateSettings::setSendStatistics(false);
    // Once consent is withdrawn the identifier is gone, so a later yes makes a fresh one.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("uuid_quillory")));
    qunsetenv("USER");
    qunsetenv("LOGNAME");
}

TEST_F(UpdateTest, FeedAnswers) {
    const std::string running = ProgramIdentity::shared().getAppVersion().toStdString();
    const std::string newer = feed("99.0.0", "http://x/QuilloryMac-99.deb");
    // A comment pads a newer feed to the given length.
    auto padded = [&](std::size_t length) {
        // "<!--" and "-->" add 7 characters, so the body is exactly length bytes. The cases below
        // accept 65536 and refuse 65537, an inclusive 64 KiB cap.
        return newer + "<!--" + std::string(length - newer.size() - 7, 'p') + "-->";
    };
    server.answer("/moved.xml", {200, newer});
    const struct {
        HttpFixture::Answer answer;
        bool newer;
    } cases[] = {
        {{200, newer}, true},
        {{200, feed(running, "http://x/same.deb")}, false},
        {{200, feed("0.1", "http://x/old.deb")}, false},
        {{200, "this is not xml"}, false},
        {{200, "<update><version>99.0</version></update>"}, false},
        {{200, "<update><source>http://x/a.deb</source></update>"}, false},
        {{404, "gone"}, false},
        {{200, "", 0, true}, false},  // the server closes without answering
        {{200, padded(64 * 1024)}, true},
        {{200, padded(64 * 1024 + 1)}, false},
        {{200, newer, 0, false, "", true}, false},  // the same feed without end
        // Moved to a plain address: refused, whatever it serves.
        {{302, "", 0, false, "Location: " + server.base() + "/moved.xml\r\n"}, false},
    };
    for (const auto& c : cases) {
        server.answer(kFeedPath, c.answer);
        UpdateChecker checker;
        // A fresh checker is used per case, so no earlier answer carries over. getVersion has a
        // value exactly when an update is reported.
        EXPECT_EQ(checker.isUpdateAvailable(), c.newer) << c.answer.body.substr(0, 80);
        EXPECT_EQ(checker.getVersion().has_value(), c.newer) << c.answer.body.substr(0, 80);
    }
    server.answer(kFeedPath, {200, feed("<![CDATA[ 99.1.0 ]]>", "http://x/<b>p</b>.deb")});
    UpdateChecker checker;
    EXPECT_TRUE(checker.isUpdateAvailable());
    EXPECT_EQ(checker.getVersion(), QStringLiteral(" 99.1.0 "));
    EXPECT_EQ(checker.getVersionLocation(), QStringLiteral("http://x/p.deb"));
}

TEST(RedirectTest, FollowedOnlyToHttps) {
    const struct {
        const char* target;
        bool followed;
    } cases[] = {{"https://updates.quillory.org/update.xml", true},
                 {"https://mirror.example/p.deb", true},
                 {"http://updates.quillory.org/update.xml", false},
                 {"http://127.0.0.1:8080/p.deb", false},
                 {"ftp://mirror.example/p.deb", false},
                 {"/update.xml", false}};
    // Only an absolute https target passes. Plain http, even to the same host, other schemes and
    // relative paths are refused.
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateChecker::mayFollowRedirect(QUrl(QString::fromUtf8(c.target))), c.followed)
            << c.target;
    }
}

TEST_F(UpdateTest, OnlyAWholeSignedPackageLands) {
    // 300 KiB, enough to take several reads.
    const std::string package = packageBytes(300 * 1024);
    std::string tampered = package;
    // Flipping one bit keeps the size, so only the digest and the signature can catch it.
    tampered[1000] ^= 1;
    const std::string size = std::to_string(package.size());
    const std::string digest = sha256Hex(package);
    const std::string signature = release.sign(package);
    const KeyPair other;
    server.answer("/files/good.deb", {200, package});
    const struct {
        const char* what;
        HttpFixture::Answer served;
        std::string size, sha256, signature;
        bool lands;
    } cases[] = {
        {"good", {200, package}, size, digest, signature, true},
        {"tampered byte, feed digest follows",
         {200, tampered},
         size,
         sha256Hex(tampered),
         signature,
         false},
        {"tampered byte", {200, tampered}, size, digest, signature, false},
        {"wrong key", {200, package}, size, digest, other.sign(package), false},
        {"no signature", {200, package}, size, digest, "", false},
        {"no digest", {200, package}, size, "", signature, false},
        {"longer than announced", {200, package + "more"}, size, digest, signature, false},
        {"shorter than announced",
         {200, package.substr(0, package.size() - 1)},
         size,
         digest,
         signature,
         false},
        {"endless", {200, package, 0, false, "", true}, size, digest, signature, false},
        {"over the hard cap",
         {200, package},
         std::to_string(PackageCheck::kMaxSize + 1),
         digest,
         signature,
         false},
        {"redirected to a plain address",
         {302, "", 0, false, "Location: " + server.base() + "/files/good.deb\r\n"},
         size,
         digest,
         signature,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The feed's name for the package is the album art's: it must not matter.
        server.answer("/art/cover.jpg", c.served);
        server.answer(kFeedPath, {200, feed("99.0.0", server.base() + "/art/cover.jpg", c.size,
                                            c.sha256, c.signature)});
        // Clearing the folder first means the entry check below sees only what this case left.
        QDir(UpdateChecker::packageFolder()).removeRecursively();
        UpdateChecker checker(release.publicKey());
        ASSERT_TRUE(checker.isUpdateAvailable());
        const std::optional<QString> path = downloadWith(checker);
        if (!c.lands) {
            EXPECT_EQ(path, std::nullopt);
            // A refused package leaves no file behind, partial or temporary.
            EXPECT_EQ(packageFolderEntries(), QStringList());
            continue;
        }
        // The file is named kPackageName, not cover.jpg as in the feed's address.
        EXPECT_EQ(path, UpdateChecker::packageFolder() + QLatin1Char('/') + kPackageName);
        EXPECT_EQ(packageFolderEntries(), QStringList{kPackageName});
        EXPECT_EQ(testsupport::readFile(path.value_or(QString()).toStdString()), package);
        struct stat info {};
        // lstat does not follow a link, so a symlink standing in for the folder would not pass.
        // The folder itself must be owner-only, 0700.
        ASSERT_EQ(::lstat(QFile::encodeName(UpdateChecker::packageFolder()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
}

TEST_F(UpdateTest, DownloadReplacesAnOlderFileAndALinkWithoutFollowingIt) {
    const std::string package = packageBytes(5000);
    server.answer("/files/QuilloryMac-99.deb", {200, package});
    server.answer(
        kFeedPath,
        {200, release.signedFeed("99.0.0", server.base() + "/files/QuilloryMac-99.deb", package)});
    // The folder is made ahead of time so that a link can be planted where the package will land.
    const QString folder = PrivateFolder::ensure(UpdateChecker::packageFolder());
    ASSERT_FALSE(folder.isEmpty());
    const QString target = folder + QLatin1Char('/') + kPackageName;
    const testsupport::TempDir elsewhere;
    const std::string victim = elsewhere.write("victim", "not yours");
    // The target links to a file outside the folder; a download that followed the link would
    // overwrite victim.
    ASSERT_TRUE(QFile::link(QString::fromStdString(victim), target));
    UpdateChecker checker(release.publicKey());
    ASSERT_TRUE(checker.isUpdateAvailable());
    EXPECT_EQ(downloadWith(checker), target);
    EXPECT_EQ(testsupport::readFile(victim), "not yours");
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(testsupport::readFile(target.toStdString()), package);
    EXPECT_EQ(downloadWith(checker), target);  // again, over the older file
    EXPECT_EQ(testsupport::readFile(target.toStdString()), package);
}

TEST_F(UpdateTest, AShortWriteEndsTheDownloadAndRemovesTheFile) {
    // The system lets this process write files of at most 64 KiB: the package's writes come up
    // short, as on a full disk.
    const std::string package = packageBytes(1024 * 1024);
    server.answer("/files/p.deb", {200, package});
    server.answer(kFeedPath,
                  {200, release.signedFeed("99.0.0", server.base() + "/files/p.deb", package)});
    UpdateChecker checker(release.publicKey());
    ASSERT_TRUE(checker.isUpdateAvailable());
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored, so going over the limit makes the write come up short instead of ending
    // the process. The old limit and handler are restored right after the download.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // A 64 KiB limit against a 1 MiB package, so the writes fail partway through.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<QString> path = downloadWith(checker);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(path, std::nullopt);
    // The partial file was removed and no temporary file remains.
    EXPECT_EQ(packageFolderEntries(), QStringList());
}

}  // namespace
