// A small HTTP/1.0 server on a loopback port for the update tests: fixed answers per path,
// optionally after a delay, by closing without an answer, with extra header lines (a redirect's
// Location) or as an endless stream; keeps every request.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HttpFixture {
public:
    struct Answer {
        int status = 200;
        std::string body;
        int delayMs = 0;      // wait before answering
        bool close = false;   // close the connection without an answer
        std::string headers{};  // extra header lines, each ending in "\r\n"
        // No length: the body again and again until the client leaves (or 64 MiB went).
        bool endless = false;
    };

    HttpFixture();
    ~HttpFixture();

    // Paths without an answer get 404.
    void answer(const std::string& path, Answer response);
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Every request target (path and query) received so far.
    std::vector<std::string> requests();
    // Every request's bytes up to the end of its header.
    std::vector<std::string> rawRequests();

private:
    void serve(int fd);

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<std::string> seen;
    std::vector<std::string> raw;
    std::thread thread;
};

}  // namespace testsupport
