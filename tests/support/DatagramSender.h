// Sends fixed datagrams from a chosen loopback address, again and again from a thread of its
// own until it ends: a forged announcement from another host, a datagram sent straight to the
// discovery port instead of the group. Multicast stays on this host (TTL 0).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class DatagramSender {
  public:
    struct Datagram {
        std::string to;  // an IPv4 address: the group 230.0.0.1 or a loopback address
        int port;
        std::string bytes;
    };

    // Sends each datagram in turn, every 50 ms, from the socket bound to from (127.0.0.0/8).
    // Throws std::runtime_error when that socket cannot be made.
    DatagramSender(const std::string& from, std::vector<Datagram> datagrams);
    ~DatagramSender();
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;

  private:
    int fd = -1;
    std::vector<Datagram> datagrams;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

}  // namespace testsupport
