/*
 * Tests the logging line that `Logger::log` writes to stderr and the copy the system log receives.
 * Each line is the tag, " : ", then the message, printed as given: neither tag nor message is read
 * as a format string. Control bytes in the tag or message are written as backslash-x and two
 * lowercase hex digits, so byte 0x1b becomes the four characters \x1b. The last test runs the same
 * binary again in a child process with its own /dev/log socket, then checks the priority each
 * level gets.
 */
#include "util/Logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

TEST(LoggerTest, WritesTagAndMessageLine) {
    testing::internal::CaptureStderr();
    Logger::log("Synchronizer", "Connecting to database");
    // The "%" and "%s" must come out literally, which shows the message is never used as a format
    // string.
    Logger::log("CTCPClient", "100% of \"x\" %s");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Synchronizer : Connecting to database\nCTCPClient : 100% of \"x\" %s\n");
}

// A device's reply ends up in log lines; on a terminal its control bytes would retitle the
// window, move the cursor or clear the screen.
TEST(LoggerTest, WritesControlBytesOut) {
    const struct {
        std::string message;
        std::string line;
    } cases[] = {
        {"fail reason: \x1b]0;TITLE\x07", "fail reason: \\x1b]0;TITLE\\x07"},
        {"\x1b[2J\x1b[H\r\nfake line\x7f", "\\x1b[2J\\x1b[H\\x0d\\x0afake line\\x7f"},
        // U+009B, the one-character CSI, goes too; other characters stay as they are.
        {"a\xc2\x9b"
         "31mb \xc2\xa0 Bj\xc3\xb6rk",
         "a\\xc2\\x9b31mb \xc2\xa0 Bj\xc3\xb6rk"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        Logger::log("WIFITRANSFER", c.message, Logger::Level::Error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "WIFITRANSFER : " + c.line + "\n");
    }
    testing::internal::CaptureStderr();
    // The tag is escaped just as the message is.
    Logger::log("tag\x1b", "m");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tag\\x1b : m\n");
}

// The lines at each level, as the system log receives them: this test's program runs again
// in a mount namespace of its own whose /dev/log is a socket of this test's.
TEST(LoggerTest, SystemLogPriorityFollowsTheLevel) {
    // Set only in the re-executed child below: that run only logs, and its lines go to the
    // parent's socket.
    if (std::getenv("QUILLORY_LOGGER_PROBE") != nullptr) {
        Logger::log("Synchronizer", "Syncing media files");
        Logger::log("WIFITRANSFER", "syncing media : a.mp3", Logger::Level::Debug);
        Logger::log("WIFITRANSFER", "checking : b.mp3", Logger::Level::Debug);
        Logger::log("Synchronizer", "Refusing to sync: \x1b]0;T\x07", Logger::Level::Error);
        return;
    }
    const testsupport::TempDir dir;
    const std::string socketPath = dir.file("log");
    // The system log client sends one datagram per line, so a bound datagram socket is enough to
    // receive them.
    const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-filled and the path is strictly shorter than sun_path, so the copy
    // stays NUL-terminated.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string devices = dir.file("dev");
    ASSERT_EQ(::mkdir(devices.c_str(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 77: no mount namespace could be made here.
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        // Making every mount private keeps the bind mounts below from reaching the parent's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(devices.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) {
            _exit(77);
        }
        // A bind mount needs an existing target, so an empty file stands where the socket will be
        // mounted.
        const int placeholder = ::open("/dev/log", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (placeholder < 0) _exit(77);
        ::close(placeholder);
        if (::mount(socketPath.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) _exit(77);
        ::setenv("QUILLORY_LOGGER_PROBE", "1", 1);
        // Runs only this test in the child, so no other test logs to the socket.
        const std::string filter = "--gtest_filter=LoggerTest.SystemLogPriorityFollowsTheLevel";
        char* arguments[] = {const_cast<char*>("logger-probe"), const_cast<char*>(filter.c_str()),
                             nullptr};
        ::execv("/proc/self/exe", arguments);
        // execv returns only on failure; 78 makes the parent's check on a zero exit status fail.
        _exit(78);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        ::close(server);
        GTEST_SKIP() << "no mount namespace for a /dev/log of the test's own";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // LOG_USER (8) plus the severity: 7 debug, 6 info, 3 error.
    std::vector<std::string> received;
    char buffer[2048];
    // The child has exited, so every datagram is already queued; MSG_DONTWAIT ends the loop once
    // the queue is empty.
    for (ssize_t got; (got = ::recv(server, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        const std::string datagram(buffer, static_cast<std::size_t>(got));
        // Keeps "<N>" and the text after the last ": " that comes before the first " : ". This
        // drops the header ahead of the tag, and a ": " inside the message doesn't matter.
        received.push_back(datagram.substr(0, datagram.find('>') + 1) + " " +
                           datagram.substr(datagram.rfind(": ", datagram.find(" : ")) + 2));
    }
    ::close(server);
    // Without a level a line is info, 8+6=14; debug gives 8+7=15 and error gives 8+3=11.
    EXPECT_EQ(received, (std::vector<std::string>{
                            "<14> Synchronizer : Syncing media files",
                            "<15> WIFITRANSFER : syncing media : a.mp3",
                            "<15> WIFITRANSFER : checking : b.mp3",
                            "<11> Synchronizer : Refusing to sync: \\x1b]0;T\\x07",
                        }));
}

}  // namespace
