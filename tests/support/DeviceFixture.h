// A reference device server in this process, on a loopback port the kernel picks, serving a
// fresh temporary root from a thread of its own until the fixture ends.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "DeviceServer.h"
#include "support/TempDir.h"

namespace testsupport {

// How a DeviceFixture serves, beyond its options.
struct DeviceSetup {
    // The root; empty: a folder of the fixture's own.
    std::string root;
    // Serve only paired clients, as the program does by default; off, every client is served
    // as by device apps that know no pairing.
    bool pairing = false;
};

class DeviceFixture {
  public:
    using Setup = DeviceSetup;

    // options.root, listen address and port are filled in; announcing is off, and pairing
    // as setup says.
    explicit DeviceFixture(DeviceOptions options = {}, Setup setup = {});
    ~DeviceFixture();

    std::string port() const { return std::to_string(portNumber); }
    const std::filesystem::path& root() const { return server->store().root(); }
    DeviceServer& device() { return *server; }
    // Every command line the server received, in order, byte for byte.
    std::string commandLog() const;
    // How many command lines of log (commandLog() or a part of it) carry the command name.
    static std::size_t countCommands(const std::string& log, const std::string& name);
    // The same over everything the server received so far.
    std::size_t commands(const std::string& name) const {
        return countCommands(commandLog(), name);
    }
    // The root's regular files as "relative/path" -> content, hidden part files included, the
    // server's state folder (identity, pairings) left out.
    std::map<std::string, std::string> tree() const;
    // The same listing for any folder (a root served by another process, say).
    static std::map<std::string, std::string> treeOf(const std::filesystem::path& folder);

  private:
    TempDir dir;
    std::unique_ptr<DeviceServer> server;
    int portNumber = 0;
    std::thread thread;
};

}  // namespace testsupport
