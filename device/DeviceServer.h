// The reference device server: speaks the device app's side of the sync protocol on TCP and
// stores what it receives in a DeviceStore. Serves one client at a time; every wait on a client
// is bounded (see ClientConnection::Limits), and a silent client gives way to a new one.
//
// With pairing (the default), a client is served only inside TLS with the key of its pairing
// ("starttls", TlsServerSession); before that it gets the handshake ("version", which says
// "pairing":"required") and may pair ("pair", with the one-time code of PairingCodes). Anything
// else is refused with kNeedsPairing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ClientConnection.h"
#include "DeviceOptions.h"
#include "DeviceStore.h"
#include "FaultInjector.h"
#include "PairedClients.h"
#include "PairingCodes.h"
#include "PartsFolder.h"
#include "StateFolder.h"
#include "UniqueFd.h"

namespace Json {
class Value;
}

class DeviceServer {
  public:
    // Creates the root folder and clears the temporary files a killed server left in it; reads
    // (or makes, at the first start) the device's identity in the root's state folder. Throws
    // std::runtime_error (or std::filesystem::filesystem_error) when it cannot.
    explicit DeviceServer(DeviceOptions options);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Binds and listens; returns the port (the kernel's choice for port 0). Throws
    // std::runtime_error with the system's reason.
    int listen();
    // Accepts and serves clients, one at a time, until stop(). Call after listen(). A client
    // whose handling throws is dropped and logged; serving goes on.
    void run();
    // Serves one already connected client socket until it closes, taking ownership of it (for
    // tests and fuzzing; run() does this for every accepted client). Exceptions propagate, so
    // that a fuzzer sees them.
    void serveConnection(int fd);
    // Ends run() and the current client. Any thread.
    void stop();
    // Arms a fault from now on (for tests); a "slow" fault in progress stops throttling. Any
    // thread.
    void setFault(const FaultPlan& fault);
    // Waits up to bound until run() serves no client (a client still waiting to be accepted
    // does not count); true when that happened. Any thread.
    bool waitUntilIdle(std::chrono::milliseconds bound);

    // The refusal of every command but the handshake, pairing and TLS to a client not paired.
    static constexpr const char* kNeedsPairing = "this device needs pairing";

    // Opens a fresh pairing code in place of any other (see PairingCodes) and returns it. Any
    // thread: the code travels to the serving thread through the state folder.
    std::string issuePairingCode();

    const DeviceOptions& settings() const { return options; }
    const DeviceStore& store() const { return files; }

    // What the file system keeps free in any case: this share of its size, but never more than
    // kReserveBytes, so that a sync cannot fill the disk of the machine that serves it.
    static constexpr uint64_t kReserveShare = 20;  // 1/20: 5 %
    static constexpr uint64_t kReserveBytes = uint64_t{1} << 30;
    // The bytes a new file may still take: the file system's free space above the reserve,
    // within --max-bytes. Server thread.
    uint64_t room() const;

  private:
    enum class Next { Continue, Close };
    // A command's members by name (see CommandReader).
    using Command = std::map<std::string, std::string>;

    ClientConnection::Limits limits() const;
    void setServing(bool now);
    void serve(ClientConnection& client);
    // parts: the folder the connection receives its files in.
    Next handle(ClientConnection& client, PartsFolder& parts, const std::string& line);
    // Answers the command as the fault says, instead of carrying it out.
    Next answerWithFault(ClientConnection& client, const FaultPlan& fault, const std::string& name);
    Next version(ClientConnection& client);
    // Answers "starttls" and runs TLS with the client's pairing key; closes when that fails.
    Next startTls(ClientConnection& client);
    // Answers "pair" and pairs over SRP with the open code; closes once paired or failed.
    Next pair(ClientConnection& client);
    Next receiveFile(ClientConnection& client, PartsFolder& parts, const std::string& name,
                     const Command& command, bool playlist);
    Next checkExisting(ClientConnection& client, const Command& command);
    void remove(const Command& command);
    // Accepts the next waiting client; an invalid descriptor when there was none or its address
    // is not allowed (it is then closed at once).
    UniqueFd acceptClient();
    bool reply(ClientConnection& client, const Json::Value& members);
    // Answers "fail": the request cannot be met, and the client's sync stops.
    bool refuse(ClientConnection& client, const std::string& reason);
    // Answers "declined" to a file's offer: this file cannot be stored (its name, a link in its
    // way), and the client goes on with the next one.
    bool decline(ClientConnection& client, const std::string& reason);
    void logCommand(const std::string& line);

    DeviceOptions options;
    DeviceStore files;
    StateFolder state;
    PairingCodes codes;
    PairedClients paired;
    uint64_t used = 0;  // bytes of files beneath the root, for --max-bytes; server thread
    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    std::atomic<bool> stopping{false};

    FaultInjector faults;

    std::mutex servingMutex;
    std::condition_variable servingChanged;
    bool serving = false;  // guarded by servingMutex
};
