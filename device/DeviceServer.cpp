/*
 * Serves the device app's side of the sync protocol to one TCP client at a time. run() polls the
 * listening socket and a wake pipe, accepts a client, drops it unless its address is allowed, then
 * wraps it in a ClientConnection that serve() reads line by line. handle() gates each command on
 * pairing and on armed faults before passing it to a method that answers in one-line JSON. The
 * shared count `used` is raised by receiveFile and lowered by remove and removeplaylists, and
 * room() weighs it against the file system's free space. listen() must come before run(); stop()
 * ends both loops through the stopping flag and the pipe.
 */
#include "DeviceServer.h"

#include <arpa/inet.h>
#include <json/json.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "PartsFolder.h"
#include "PendingFile.h"
#include "link/CommandReader.h"
#include "util/Utils.h"

namespace {

// Reads errno when called, so it must come straight after the failing system call, before anything
// else can change errno.
std::string systemError(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

// A size member: plain decimal digits that fit 64 bits, nothing else.
bool parseSize(const std::string& text, uint64_t& size) {
    // At most 19 digits means any accepted text is below 2^64, so stoull cannot overflow; "-1",
    // "+5", " 5" and every 20-digit number are refused.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    size = std::stoull(text);
    return true;
}

// A missing member reads as empty, so callers treat an absent member and an empty one alike.
std::string text(const std::map<std::string, std::string>& command, const char* key) {
    const auto member = command.find(key);
    return member != command.end() ? member->second : "";
}

// Turns fractional seconds such as 0.5 into the clock's duration; duration_cast truncates toward
// zero.
ClientConnection::Clock::duration seconds(double count) {
    return std::chrono::duration_cast<ClientConnection::Clock::duration>(
        std::chrono::duration<double>(count));
}

// Why a client was let go, for the log; "" for an ordinary close.
const char* endReason(ClientConnection::Read read) {
    // Only these three endings are logged; Ok, TooLong and any other value give "" and close
    // quietly.
    switch (read) {
        case ClientConnection::Read::TimedOut:
            return "too slow or silent too long";
        case ClientConnection::Read::Superseded:
            return "silent, and a new client is waiting";
        case ClientConnection::Read::Failed:
            return "connection failed";
        default:
            return "";
    }
}

}  // namespace

// Members initialize in declaration order: options is moved in first, so files reads options.root;
// state sits in the created root; codes and paired share that state; used is counted once, here.
DeviceServer::DeviceServer(DeviceOptions settings)
    : options(std::move(settings)),
      files(options.root),
      state(files.root()),
      codes(state),
      paired(state),
      used(files.usedBytes()),
      faults(options.fault) {
    // Anyone on the network may ask for these: they name the folder, never the machine or
    // where on it the folder lies.
    if (options.label.empty()) options.label = files.root().filename().string();
    // The fallbacks chain through the label just filled: for a root named "music", label,
    // deviceName and syncLocation all become "music".
    if (options.deviceName.empty()) options.deviceName = options.label;
    if (options.syncLocation.empty()) options.syncLocation = options.label;
    if (options.deviceId.empty()) options.deviceId = state.deviceId();
    // The read end is watched by run()'s poll and by every ClientConnection; stop() writes to the
    // other end.
    if (pipe(wakeFds) != 0) throw std::runtime_error(systemError("pipe"));
}

DeviceServer::~DeviceServer() {
    // listenFd stays -1 when listen() was never called or the socket call failed.
    if (listenFd >= 0) ::close(listenFd);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
}

int DeviceServer::listen() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The numeric flags make the address and port literal text: no name lookup happens. Only the
    // first result is used.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(options.port);
    const int resolved = getaddrinfo(options.listenAddress.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        throw std::runtime_error(options.listenAddress + ": " + gai_strerror(resolved));
    }
    // Frees the result list on every way out, the throws below included.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
    // Non-blocking: a client that gives up between poll() and accept() must not hang run().
    listenFd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        found->ai_protocol);
    if (listenFd < 0) throw std::runtime_error(systemError("socket"));
    const int on = 1;
    // Lets a restarted server bind the port while connections of an earlier run linger in
    // TIME_WAIT.
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listenFd, found->ai_addr, found->ai_addrlen) != 0) {
        throw std::runtime_error(systemError("bind " + options.listenAddress + ":" + port));
    }
    if (::listen(listenFd, 8) != 0) throw std::runtime_error(systemError("listen"));
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Reads the bound port back, so that with port 0 options.port afterwards holds the kernel's
    // pick.
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    options.port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return options.port;
}

void DeviceServer::stop() {
    // Checked by run()'s loop, serve()'s loop and the Stall fault's read loop.
    stopping = true;
    // The pipe is never drained: every wait of run() and of the client in hand sees it.
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFds[1], &wake, 1);
}

void DeviceServer::setFault(const FaultPlan& fault) {
    faults.arm(fault);
}

bool DeviceServer::waitUntilIdle(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(servingMutex);
    // The predicate returns at once when no client is being served, and guards against spurious
    // wakeups.
    return servingChanged.wait_for(lock, bound, [this] { return !serving; });
}

void DeviceServer::setServing(bool now) {
    {
        const std::lock_guard<std::mutex> lock(servingMutex);
        serving = now;
    }
    // Notifies after the lock is released, so a woken waiter does not find the mutex still held.
    servingChanged.notify_all();
}

ClientConnection::Limits DeviceServer::limits() const {
    ClientConnection::Limits limits;
    // The idle limit takes whole seconds; the other two keep their fractions through seconds().
    limits.idle = std::chrono::seconds(options.idleTimeoutSeconds);
    limits.line = seconds(options.lineTimeoutSeconds);
    limits.takeover = seconds(options.takeoverSeconds);
    limits.minFileRate = options.minFileRate;
    return limits;
}

void DeviceServer::run() {
    while (!stopping) {
        pollfd waiting[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        // Waits with no timeout; once stop() has written to the undrained pipe, every later poll
        // returns at once.
        if (poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(systemError("poll"));
        }
        // A pending stop wins over a waiting client when both are ready.
        if (stopping || (waiting[1].revents & POLLIN) != 0) break;
        UniqueFd fd = acceptClient();
        // With a non-blocking listener the client may already be gone; the loop then just polls
        // again.
        if (!fd.valid()) continue;
        // Serving is true for the whole client, and is cleared after the catch, so waitUntilIdle
        // sees the end even when serving threw.
        setServing(true);
        try {
            // The listening socket is the rival: a newcomer there ends a silent client's turn.
            ClientConnection client(fd.release(), limits(), wakeFds[0], listenFd);
            serve(client);
        } catch (const std::exception& failure) {
            // One client's trouble (a file system error, memory) is not the server's end.
            std::cerr << "quillory-device: dropping the client: " << failure.what() << "\n";
        }
        setServing(false);
    }
}

UniqueFd DeviceServer::acceptClient() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // On the non-blocking listener, accept4 returns -1 when the client left after poll(), giving
    // an invalid fd.
    UniqueFd fd(::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (fd.valid() && !options.allowed.allows(reinterpret_cast<const sockaddr*>(&peer))) {
        // Not a word to a stranger: closed before anything is read or sent.
        char text[INET6_ADDRSTRLEN] = "?";
        const void* address =
            peer.ss_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
        ::inet_ntop(peer.ss_family, address, text, sizeof text);
        std::cerr << "quillory-device: refused a client from " << text
                  << ": not among the allowed addresses\n";
        // reset() closes the socket, so the refused client only sees the connection end.
        fd.reset();
    }
    return fd;
}

uint64_t DeviceServer::room() const {
    // For a 100 GiB file system, 100/20 = 5 GiB is capped at 1 GiB; with 3 GiB free, 2 GiB are
    // left. With --max-bytes 1.5 GiB and 1 GiB used, room is min(2, 0.5) = 0.5 GiB.
    const uint64_t total = files.totalBytes();
    const uint64_t free = files.freeBytes();
    const uint64_t reserve = std::min(total / kReserveShare, kReserveBytes);
    // Subtracting only when free exceeds the reserve keeps the unsigned result from wrapping.
    uint64_t left = free > reserve ? free - reserve : 0;
    if (options.maxBytes)
        left = std::min(left, *options.maxBytes > used ? *options.maxBytes - used : 0);
    return left;
}

void DeviceServer::serveConnection(int fd) {
    // Unlike run(), no listening socket is passed as a rival here.
    ClientConnection client(fd, limits(), wakeFds[0]);
    serve(client);
}

void DeviceServer::serve(ClientConnection& client) {
    // One parts folder for the whole connection, shared by each file this client sends.
    PartsFolder parts(files);
    std::string line;
    while (!stopping) {
        const ClientConnection::Read read = client.readLine(line, options.maxLineBytes);
        if (read == ClientConnection::Read::TooLong) {
            std::cerr << "quillory-device: command line longer than " << options.maxLineBytes
                      << " bytes, closing the connection\n";
            // The connection closes after the refusal whatever refuse() returns.
            refuse(client, "command line too long");
            return;
        }
        if (read != ClientConnection::Read::Ok) {
            const std::string why = endReason(read);
            if (!why.empty()) std::cerr << "quillory-device: closing a client: " << why << "\n";
            return;
        }
        // Logged before handling, so refused and unknown commands are recorded too.
        logCommand(line);
        if (handle(client, parts, line) == Next::Close) return;
    }
}

void DeviceServer::logCommand(const std::string& line) {
    if (options.commandLog.empty()) return;
    // Opened and appended for each line; a log that cannot be opened is skipped without a message.
    std::ofstream(options.commandLog, std::ios::app | std::ios::binary) << line;
}

bool DeviceServer::reply(ClientConnection& client, const Json::Value& members) {
    Json::StreamWriterBuilder builder;
    // No indentation keeps the reply on one line, as sendLine sends it.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    // False when sending failed; every caller turns that into Next::Close.
    return client.sendLine(Json::writeString(builder, members));
}

bool DeviceServer::refuse(ClientConnection& client, const std::string& reason) {
    Json::Value members(Json::objectValue);
    members["response"] = "fail";
    members["reason"] = reason;
    std::cerr << "quillory-device: refused: " << reason << "\n";
    return reply(client, members);
}

bool DeviceServer::decline(ClientConnection& client, const std::string& reason) {
    Json::Value members(Json::objectValue);
    members["response"] = "declined";
    members["reason"] = reason;
    std::cerr << "quillory-device: declined: " << reason << "\n";
    return reply(client, members);
}

DeviceServer::Next DeviceServer::handle(ClientConnection& client, PartsFolder& parts,
                                        const std::string& line) {
    // The engine's door for outside JSON: never throws, and refuses nesting no command needs.
    const std::optional<Command> parsed = CommandReader::parse(line);
    // A line that is not a command is refused, and the connection goes on if the refusal was sent.
    if (!parsed) return refuse(client, "malformed command") ? Next::Continue : Next::Close;
    const Command& command = *parsed;
    // at() throws std::out_of_range when the parsed command has no "command" member; run() then
    // drops the client, serveConnection() lets it propagate.
    const std::string name = command.at("command");
    // Faults are not consulted before pairing, so they act only on TLS or open connections.
    if (options.pairing && client.tls() == nullptr) {
        // Nothing of the store is served before the client has proved its pairing.
        if (name == "version") return version(client);
        if (name == "starttls") return startTls(client);
        if (name == "pair") return pair(client);
        return refuse(client, kNeedsPairing) ? Next::Continue : Next::Close;
    }
    // An armed fault may answer in the command's place; one that changes how the command ends
    // is asked about where it acts.
    if (const std::optional<FaultPlan> fault = faults.onCommand(name)) {
        return answerWithFault(client, *fault, name);
    }

    if (name == "version") return version(client);
    if (name == "syncmedia" || name == "syncart") {
        return receiveFile(client, parts, name, command, false);
    }
    if (name == "syncplaylist") return receiveFile(client, parts, name, command, true);
    if (name == "check_and_refresh_existing") return checkExisting(client, command);
    if (name == "delete") {
        remove(command);
        // "delete" gets no reply, whether or not it succeeded.
        return Next::Continue;
    }
    if (name == "removeplaylists") {
        // The min keeps used from wrapping when more is removed than was counted.
        used -= std::min(used, files.removePlaylists());
        return Next::Continue;
    }
    if (name == "bye") {
        Json::Value members(Json::objectValue);
        members["response"] = "ok";
        // The send result is ignored: the connection closes either way.
        reply(client, members);
        return Next::Close;
    }
    return refuse(client, "unknown command " + name) ? Next::Continue : Next::Close;
}

DeviceServer::Next DeviceServer::answerWithFault(ClientConnection& client, const FaultPlan& fault,
                                                 const std::string& name) {
    Json::Value members(Json::objectValue);
    switch (fault.kind) {
        case FaultPlan::Kind::Refuse:
            // A command the client expects no reply to gets none.
            if (name == "delete" || name == "removeplaylists") return Next::Continue;
            // The refusal's reason is the fault's own argument.
            return refuse(client, fault.argument) ? Next::Continue : Next::Close;
        case FaultPlan::Kind::Garbage:
            return client.sendLine("this is not json") ? Next::Continue : Next::Close;
        case FaultPlan::Kind::NoResponse:
            members["status"] = "none";
            return reply(client, members) ? Next::Continue : Next::Close;
        case FaultPlan::Kind::OtherResponse:
            members["response"] = "busy";
            return reply(client, members) ? Next::Continue : Next::Close;
        case FaultPlan::Kind::Stall: {
            std::string ignored;
            // Reads and discards lines until the client closes, a limit ends the read, or stop();
            // nothing is ever answered.
            while (!stopping &&
                   client.readLine(ignored, options.maxLineBytes) == ClientConnection::Read::Ok) {
            }
            return Next::Close;
        }
        case FaultPlan::Kind::Close:
        default:  // onCommand answers with no other kind
            return Next::Close;
    }
}

DeviceServer::Next DeviceServer::version(ClientConnection& client) {
    Json::Value members(Json::objectValue);
    members["response"] = "ok";
    members["versionname"] = options.versionName;
    members["versioncode"] = options.versionCode;
    members["package"] = options.package;
    // A device app of protocol 1.0 sent no identity, one of 1.1 no protocol version.
    if (Utils::compareVersion(options.protocol, "1.1") >= 0) {
        members["deviceid"] = options.deviceId;
        members["devicename"] = options.deviceName;
        members["synclocation"] = options.syncLocation;
        members["extra"] = "";
    }
    if (Utils::compareVersion(options.protocol, "2.0") >= 0) {
        members["server.protocol.version"] = options.protocol;
    }
    // The one member a client that knows pairing looks for; open servers send the reply
    // device apps have always sent.
    if (options.pairing) members["pairing"] = "required";
    // The space of the root's file system, as decimal text like every other member: a reader
    // that takes only text members still reads the reply. Left out when it cannot be read.
    // Both within the bounds a file must fit: the space a client may count on.
    uint64_t total = files.totalBytes();
    // A total of 0 counts as unreadable space, so both members are left out.
    if (options.reportSpace && total > 0) {
        uint64_t freeBytes = room();
        // With room() at 8 GiB and a test limit of 1 MiB, freebytes says 1 MiB.
        if (options.reportedFreeLimit) freeBytes = std::min(freeBytes, *options.reportedFreeLimit);
        // Only total needs capping here: room() already keeps free space within --max-bytes.
        if (options.maxBytes) total = std::min(total, *options.maxBytes);
        members["freebytes"] = std::to_string(freeBytes);
        members["totalbytes"] = std::to_string(total);
    }
    if (!reply(client, members)) return Next::Close;
    // A fault may end the connection right after a correct reply.
    return faults.closeAfterReply() ? Next::Close : Next::Continue;
}

std::string DeviceServer::issuePairingCode() {
    return codes.issue();
}

DeviceServer::Next DeviceServer::startTls(ClientConnection& client) {
    Json::Value ok(Json::objectValue);
    ok["response"] = "ok";
    if (!reply(client, ok)) return Next::Close;
    const ClientConnection::Read started = client.startTls(TlsServerSession::forPairedClient(
        client.socket(), [this](const std::string& name) { return paired.keyOf(name); }));
    if (started != ClientConnection::Read::Ok) {
        std::cerr << "quillory-device: refused a client's TLS: " << client.failure() << "\n";
        return Next::Close;
    }
    // tls() is set from here on, so later commands pass handle()'s pairing gate.
    std::cerr << "quillory-device: serving the paired client " << client.tls()->pairingName()
              << "\n";
    return Next::Continue;
}

DeviceServer::Next DeviceServer::pair(ClientConnection& client) {
    const std::optional<std::string> code = codes.open();
    // open() gives nothing when no code is open, and the client is refused.
    if (!code) {
        return refuse(client, "no pairing code is open: make one with quillory-device --pair")
                   ? Next::Continue
                   : Next::Close;
    }
    Json::Value ok(Json::objectValue);
    ok["response"] = "ok";
    // The "ok" goes out in plain text; only then does the SRP handshake with the code begin.
    if (!reply(client, ok)) return Next::Close;
    const ClientConnection::Read started =
        client.startTls(TlsServerSession::forPairing(client.socket(), *code));
    if (started != ClientConnection::Read::Ok) {
        // Whatever ended it, the attempt counts: a guesser cannot make it not count.
        codes.wrong();
        std::cerr << "quillory-device: a pairing failed: " << client.failure() << "\n";
        return Next::Close;
    }
    // The pairing is stored only after the handshake with the code succeeded, and the code is then
    // spent.
    const PairedClients::Pairing pairing = paired.add();
    codes.used();
    Json::Value members(Json::objectValue);
    members["response"] = "ok";
    members["pairing"] = pairing.name;
    // Hex encoding, high nibble first: a byte 0xA7 becomes "a7", so the key text is twice the
    // key's byte count.
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (const char byte : pairing.key) {
        key += digits[static_cast<unsigned char>(byte) >> 4];
        key += digits[static_cast<unsigned char>(byte) & 15];
    }
    members["key"] = key;
    members["deviceid"] = options.deviceId;
    members["devicename"] = options.deviceName;
    const bool told = reply(client, members);
    // The session ends after any pairing, even a reply that failed; to be served, the client
    // connects again and uses "starttls".
    client.tls()->bye();
    std::cerr << "quillory-device: " << (told ? "paired with a client as " : "could not tell ")
              << pairing.name << "; the code is spent\n";
    return Next::Close;
}

DeviceServer::Next DeviceServer::receiveFile(ClientConnection& client, PartsFolder& parts,
                                             const std::string& name, const Command& command,
                                             bool playlist) {
    DeviceStore::Place target;
    const std::string fileName = text(command, "filename");
    // A non-empty reason means the name cannot be stored; target is meant for use only when it is
    // empty.
    std::string reason = playlist ? files.playlistPath(fileName, target)
                                  : files.mediaPath(text(command, "artist"), text(command, "album"),
                                                    fileName, target);
    // A track or an art file that cannot go where it is named is this file's problem alone:
    // the client skips it and names it, instead of ending every sync at it.
    if (!reason.empty() && !playlist) return decline(client, reason) ? Next::Continue : Next::Close;
    uint64_t size = 0;
    // Each check runs only while reason is empty, so the first problem found is the one reported.
    if (reason.empty() && !parseSize(text(command, "size"), size)) {
        reason = "size is not a non-negative decimal number";
    }
    // A size equal to room() is still accepted.
    if (reason.empty() && size > room()) reason = "not enough free space";
    if (!reason.empty()) return refuse(client, reason) ? Next::Continue : Next::Close;

    Json::Value ok(Json::objectValue);
    ok["response"] = "ok";
    // The first "ok" tells the client to send its bytes.
    if (!reply(client, ok) || faults.closeAfterReply()) return Next::Close;
    // The file is made while the first bytes are on their way. Should that (or, at the commit,
    // making its folders) fail, the bytes are still taken and the second reply refuses.
    PendingFile pending(files, parts, target);

    // A fault may take fewer than size bytes; the connection then closes below without a commit.
    const uint64_t wanted = faults.bytesToTake(size);
    const auto started = ClientConnection::Clock::now();
    uint64_t taken = 0;
    const ClientConnection::Read read =
        client.readBytes(wanted, [&](const char* bytes, std::size_t length) {
            pending.write(bytes, length);
            taken += length;
            // Called for each chunk, so a slow fault can throttle as bytes arrive.
            faults.pace(client, started, taken);
        });
    // Returning here skips the commit, so the received bytes are not stored under the target's
    // name.
    if (read != ClientConnection::Read::Ok) {
        const std::string why = endReason(read);
        std::cerr << "quillory-device: client " << (why.empty() ? "went away" : why) << " during "
                  << target.relative() << ", dropping the partial file\n";
        return Next::Close;
    }
    if (wanted < size || faults.closeBeforeSecondReply()) return Next::Close;
    if (faults.dropWithOtherResponse()) {
        Json::Value busy(Json::objectValue);
        busy["response"] = "busy";
        return reply(client, busy) ? Next::Continue : Next::Close;
    }
    // Read before commit, which puts the new file in place of the old one.
    const uint64_t replaced = files.sizeOf(target);
    if (!pending.commit()) return refuse(client, pending.failure()) ? Next::Continue : Next::Close;
    // With 10 MB used and a 3 MB file replaced by 4 MB: 10 - 3 + 4 = 11 MB. The min keeps the
    // subtraction from wrapping.
    used = used - std::min(used, replaced) + size;
    // The client waits for this answer before its next file: answer first, log after.
    const bool answered = !faults.closeAfterStoring() && reply(client, ok);
    std::cerr << "quillory-device: " << name << " " << target.relative() << " (" << size
              << " bytes)\n";
    return answered ? Next::Continue : Next::Close;
}

DeviceServer::Next DeviceServer::checkExisting(ClientConnection& client, const Command& command) {
    DeviceStore::Place target;
    // The engine asks with the library's names; the files lie under the cleaned folder names.
    std::string reason = files.mediaPath(Utils::makeValidDirName(text(command, "artist")),
                                         Utils::makeValidDirName(text(command, "album")),
                                         text(command, "filename"), target);
    uint64_t size = 0;
    if (reason.empty() && !parseSize(text(command, "size"), size)) {
        reason = "size is not a non-negative decimal number";
    }
    if (!reason.empty()) return refuse(client, reason) ? Next::Continue : Next::Close;
    Json::Value members(Json::objectValue);
    members["response"] = "ok";
    // Refresh is asked only by exactly "yes"; any other text or a missing member means no.
    members["status"] = files.check(target, size, text(command, "dorefresh") == "yes");
    if (!reply(client, members)) return Next::Close;
    return faults.closeAfterReply() ? Next::Close : Next::Continue;
}

// No reply either way; a refused path is only logged.
void DeviceServer::remove(const Command& command) {
    DeviceStore::Place target;
    const std::string reason = files.mediaPath(text(command, "artist"), text(command, "album"),
                                               text(command, "filename"), target);
    if (!reason.empty()) {
        std::cerr << "quillory-device: delete refused: " << reason << "\n";
        return;
    }
    // files.remove gives the bytes it removed, subtracted with the same clamp as for playlists.
    used -= std::min(used, files.remove(target));
    std::cerr << "quillory-device: deleted " << target.relative() << "\n";
}
