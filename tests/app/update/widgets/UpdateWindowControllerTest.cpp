/*
 * Runs the update window controller against the fixture's local server. Each test sets the feed
 * the server answers, opens the window with showWindow and a callback that records each end code,
 * then drives download or skip and waits for codes to arrive. The controller is given the run's
 * release public key, so only a feed signed by that pair gets its package handed on. A fake
 * xdg-open put on PATH records the arguments it receives, which shows what the controller passes
 * to the installer, and PATH is restored on teardown. In these tests code 1 follows a package
 * handed to the installer, and code 0 every other ending.
 */
#include "update/widgets/UpdateWindowController.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QWidget>
#include <filesystem>

#include "app/update/UpdateTest.h"
#include "environment/ProgramIdentity.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/widgets/PageCatcher.h"
#include "update/UpdateSettings.h"

namespace {

using testsupport::PageCatcher;
using testsupport::waitFor;
using updatetest::feed;
using updatetest::kFeedPath;
using updatetest::UpdateTest;

class UpdateWindowTest : public UpdateTest {
  protected:
    // The statistics question was answered no, unless a test asks it again.
    UpdateWindowTest() : window(nullptr), controller(&window, release.publicKey()) {
        // With an answer stored, showWindow goes straight to the check. The statistics test
        // removes the key to see the question again.
        UpdateSettings::setSendStatistics(false);
        // Saved so the destructor can restore PATH after fakeInstaller or NoInstallerGoesOn has
        // replaced it.
        previousPath = qgetenv("PATH");
        window.show();
    }
    ~UpdateWindowTest() override { qputenv("PATH", previousPath); }

    // A folder on the PATH holding a fake installer that records its arguments.
    QString fakeInstaller() {
        // The script writes its argument count and then each argument, one per line, to
        // "installed" in the same folder. A single package path therefore gives "1\n<path>\n", the
        // record DownloadHandsThePackageToTheInstaller waits for.
        const std::string script =
            bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                      bin.file("installed") + "\"\n");
        // The shell must be able to execute the script for a PATH lookup of xdg-open to run it.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // PATH holds only this folder, so no other xdg-open can be found before the script.
        qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
        return QString::fromStdString(bin.file("installed"));
    }

    // Declared before controller so the widget exists when the controller is built with its
    // address; members are built in declaration order.
    QWidget window;
    UpdateWindowController controller;
    testsupport::TempDir bin;
    QByteArray previousPath;
    // Every end code the controller reported, in order. Tests compare the whole vector, so a
    // second report would fail them.
    std::vector<int> codes;
};

// The feed offers the program's own version, so there is nothing newer: download stays disabled
// and the window ends with 0 without any click.
TEST_F(UpdateWindowTest, NoNewerVersionClosesByItself) {
    server.answer(kFeedPath, {200, feed(ProgramIdentity::shared().getAppVersion().toStdString(),
                                        "http://x/a.deb")});
    controller.showWindow([&](int code) { codes.push_back(code); });
    EXPECT_FALSE(controller.downloadEnabled());
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{0});
}

TEST_F(UpdateWindowTest, StatisticsQuestionComesFirstAndDefaultsToNo) {
    // Whatever the answer, the login name is never sent; the identifier only after a yes.
    qputenv("USER", "quillorylogin");
    server.answer(kFeedPath, {200, feed(ProgramIdentity::shared().getAppVersion().toStdString(),
                                        "http://x/a.deb")});
    // With no, only the feed is fetched; with yes, a statistics request comes before it.
    const struct {
        bool yes;
        std::vector<std::string> paths;
    } cases[] = {
        {false, {kFeedPath}},
        {true, {"/apps/quillorymac/desktop/updates/update_stats.php", kFeedPath}},
    };
    for (const auto& c : cases) {
        // Removing the stored answer makes each showWindow ask the question again.
        QSettings().remove(QStringLiteral("sendstatistics"));
        // Requests from the earlier case are counted so only this case's requests are compared.
        const std::size_t before = server.requests().size();
        codes.clear();
        controller.showWindow([&](int code) { codes.push_back(code); });
        QMessageBox* question = controller.statisticsQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(controller.window()->isVisible());
        EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));
        // The check starts with the sheet: while the sheet stays closed, nothing is sent.
        QCoreApplication::processEvents();
        EXPECT_FALSE(controller.window()->isVisible());
        EXPECT_EQ(server.requests().size(), before);
        (c.yes ? question->button(QMessageBox::Yes) : question->defaultButton())->click();
        ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
        EXPECT_EQ(UpdateSettings::statisticsAnswer(), c.yes);
        const std::vector<std::string> all = server.requests();
        std::vector<std::string> paths;
        for (std::size_t i = before; i < all.size(); ++i) {
            // The query string is cut off so only the path is compared, e.g. "/x.php?a=1" becomes
            // "/x.php".
            paths.push_back(all[i].substr(0, all[i].find('?')));
        }
        EXPECT_EQ(paths, c.paths);
        const std::string id =
            QSettings().value(QStringLiteral("uuid_quillory")).toString().toStdString();
        // An identifier is stored only after a yes.
        EXPECT_EQ(id.empty(), !c.yes);
        const std::vector<std::string> raw = server.rawRequests();
        // This covers every request the server has seen, including those of the earlier case.
        for (const std::string& request : raw) {
            EXPECT_EQ(request.find("quillorylogin"), std::string::npos) << request;
        }
        // With the default answer, the feed's request is all the server learns, to the byte.
        if (!c.yes) {
            ASSERT_EQ(raw.size(), before + 1);
            EXPECT_EQ(raw[before], "GET " + kFeedPath +
                                       " HTTP/1.1\r\nHost: " + server.base().substr(7) +
                                       "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
                                       "User-Agent: QuilloryMac\r\nAccept-Language: *\r\n"
                                       "Accept-Encoding: identity\r\nConnection: Keep-Alive"
                                       "\r\n\r\n");
        }
    }
    qunsetenv("USER");
}

TEST_F(UpdateWindowTest, DownloadHandsThePackageToTheInstaller) {
    const QString record = fakeInstaller();
    // The package's bytes "package" are also what the feed signs, so its size 7, hash and
    // signature all match what is downloaded.
    server.answer("/files/QuilloryMac-99.deb", {200, "package"});
    server.answer(kFeedPath,
                  {200, release.signedFeed("99.0.0", server.base() + "/files/QuilloryMac-99.deb",
                                           "package")});
    controller.showWindow([&](int code) { codes.push_back(code); });
    ASSERT_TRUE(waitFor([&] { return controller.downloadEnabled(); }));
    EXPECT_EQ(controller.message(),
              QStringLiteral("A newer version 99.0.0 is available, current version is ") +
                  ProgramIdentity::shared().getAppVersion());
    controller.download();
    EXPECT_EQ(controller.message(), QStringLiteral("Downloading update please wait.."));
    // Skip stays off while the package is downloading.
    EXPECT_FALSE(controller.skipEnabled());
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{1});
    // The installer runs on after the sheet closed: its record is whole once it holds both lines.
    const QByteArray arguments =
        "1\n" +
        (UpdateChecker::packageFolder() + QStringLiteral("/QuilloryMac-update.deb\n")).toUtf8();
    const auto installed = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The callback can fire before the script has finished writing, so the file is polled until it
    // matches. The EXPECT_EQ after it reports what was actually written.
    EXPECT_TRUE(waitFor([&] { return installed() == arguments; }));
    EXPECT_EQ(installed(), arguments);
}

TEST_F(UpdateWindowTest, APackageThatFailsItsCheckOffersTheDownloadPage) {
    const QString record = fakeInstaller();
    const updatetest::KeyPair other;
    server.answer("/files/p.deb", {200, "package"});
    // Each feed fails in a different way: it is signed by another pair, it carries no size, hash
    // or signature, or its source is a path the server was never told to answer.
    const std::string feeds[] = {
        other.signedFeed("99.0.0", server.base() + "/files/p.deb", "package"),
        feed("99.0.0", server.base() + "/files/p.deb"),
        release.signedFeed("99.0.0", server.base() + "/files/absent.deb", "package"),
    };
    for (const std::string& offered : feeds) {
        SCOPED_TRACE(offered);
        // Made inside the loop so opened holds only the pages of this feed.
        const PageCatcher pages;
        codes.clear();
        server.answer(kFeedPath, {200, offered});
        controller.showWindow([&](int code) { codes.push_back(code); });
        ASSERT_TRUE(waitFor([&] { return controller.downloadEnabled(); }));
        controller.download();
        // After the failed check, download is enabled again and now offers the download page. No
        // end code has been reported yet.
        ASSERT_TRUE(waitFor([&] { return controller.downloadEnabled(); }));
        EXPECT_TRUE(controller.message().contains(QStringLiteral("download page")));
        EXPECT_TRUE(controller.skipEnabled());
        EXPECT_TRUE(codes.empty());
        // The second download opens the download page and ends with 0.
        controller.download();
        EXPECT_EQ(codes, std::vector<int>{0});
        EXPECT_EQ(pages.opened, QList<QUrl>{QUrl(ProgramIdentity::downloadPage())});
    }
    // No failing package ever reached the installer.
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(UpdateWindowTest, NoInstallerGoesOn) {
    // PATH is the empty bin folder, so no xdg-open exists. The window still ends, with 0.
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));  // nothing to install with
    server.answer("/files/p.deb", {200, "package"});
    server.answer(kFeedPath,
                  {200, release.signedFeed("99.0.0", server.base() + "/files/p.deb", "package")});
    controller.showWindow([&](int code) { codes.push_back(code); });
    ASSERT_TRUE(waitFor([&] { return controller.downloadEnabled(); }));
    controller.download();
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{0});
}

TEST_F(UpdateWindowTest, SkipDuringTheCheckEndsOnce) {
    server.answer(kFeedPath, {200, feed("99.0.0", "http://x/a.deb"), 400});
    int dropped = 0;
    QObject::connect(&controller, &UpdateWindowController::abandonedCheckAnswered,
                     [&] { ++dropped; });
    controller.showWindow([&](int code) { codes.push_back(code); });
    // Skip comes before the feed's answer has arrived, and 0 is reported at once.
    controller.skip();
    EXPECT_EQ(codes, std::vector<int>{0});
    // The late answer is dropped and reported through abandonedCheckAnswered. Codes stay {0} and
    // download stays off, so the window ends only once.
    ASSERT_TRUE(waitFor([&] { return dropped == 1; }));  // the late answer arrives
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_FALSE(controller.downloadEnabled());
}

}  // namespace
