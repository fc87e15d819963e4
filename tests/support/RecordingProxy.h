// A loopback relay between one client and a server that keeps every byte the client sent: what
// an eavesdropper on the network would record. Serves the first client that connects, on a
// thread of its own, until either side closes or the fixture ends (bounded in time).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class RecordingProxy {
  public:
    // Relays to 127.0.0.1:serverPort. Throws std::runtime_error when it cannot listen.
    explicit RecordingProxy(const std::string& serverPort);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    std::string port() const { return std::to_string(portNumber); }
    // Waits (up to 20 s) until the relayed connection ended, then returns the client's bytes.
    std::string clientBytes();
    // Sends bytes to 127.0.0.1:port as one new client would, then reads until the server
    // closes or `seconds` pass; returns what the server answered. The first plainLines lines
    // go first, and the rest once the server has answered each of them, as the client sent
    // them: a server that starts TLS after those lines then meets the recorded handshake.
    static std::string replay(const std::string& port, const std::string& bytes,
                              std::size_t plainLines = 0, int seconds = 5);

  private:
    void relay();

    int listenFd = -1;
    int portNumber = 0;
    std::string target;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::string recorded;  // guarded by mutex
    std::thread thread;
};

}  // namespace testsupport
