#include "link/WifiTransfer.h"

#include <json/value.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "link/CSockException.h"
#include "link/CTcpClient.h"
#include "link/CommandFormatter.h"
#include "link/LinkLimits.h"
#include "link/PairingStore.h"
#include "link/TlsClientSession.h"
#include "media/CMediaException.h"
#include "util/FileTester.h"
#include "util/JsonInput.h"
#include "util/Logger.h"
#include "util/Utils.h"

using Members = std::map<std::string, std::string>;

namespace {

const char* const kTag = "WIFITRANSFER";

// Most lines here are a step of one file or command: those are debug lines.
void log(const std::string& message, Logger::Level level = Logger::Level::Debug) {
    Logger::log(kTag, message, level);
}

// Parses one reply line (comments allowed, text after the first value ignored, as the device
// protocol has always been read). Anything that is not a JSON object, nested too deep included,
// is a communication error, so no jsoncpp exception can escape a later member access.
Json::Value parseReply(const std::string& line) {
    if (line.empty() || (line.back() != '\n' && line.back() != '\r')) {
        const std::string message = "reply line exceeds " +
                                    std::to_string(mycsocks::kMaxReplyLineBytes) +
                                    " bytes without a line end";
        log(message, Logger::Level::Error);
        throw media::CMediaCommunicationException(message);
    }
    const std::optional<Json::Value> reply = JsonInput::parse(line);
    if (!reply) {
        const std::string message = "json parse failed : " + line;
        log(message, Logger::Level::Error);
        throw media::CMediaCommunicationException(message);
    }
    if (!reply->isObject()) {
        const std::string message = "reply is not a JSON object : " + line;
        log(message, Logger::Level::Error);
        throw media::CMediaCommunicationException(message);
    }
    return *reply;
}

// A reply member as text: strings as they are, null as "", booleans and numbers in their JSON
// form. Arrays and objects are not text.
std::string memberText(const Json::Value& value, const std::string& key, const std::string& line) {
    if (value.isArray() || value.isObject()) {
        const std::string message = "reply member " + key + " is not text : " + line;
        log(message, Logger::Level::Error);
        throw media::CMediaCommunicationException(message);
    }
    return value.asString();
}

}  // namespace

WifiTransfer::WifiTransfer(int* cancelFlag)
    : client(std::make_unique<mycsocks::CTcpClient>()), cancelFlag(cancelFlag) {
    client->setCancelFlag(cancelFlag);
}

WifiTransfer::~WifiTransfer() {
    free();
}

void WifiTransfer::setHost(std::string value) {
    host = std::move(value);
}

void WifiTransfer::setPort(std::string value) {
    port = std::move(value);
}

void WifiTransfer::attach(int connectedSocket) {
    client->adoptSocket(connectedSocket);
}

void WifiTransfer::setTimeouts(int connectMs, int idleMs) {
    client->setTimeouts(connectMs, idleMs);
}

ServerConnectInfo& WifiTransfer::getServerVersionInfo() {
    return serverInfo;
}

bool WifiTransfer::cancelled() const {
    if (cancelFlag == nullptr) return false;
    return std::atomic_ref<int>(*cancelFlag).load(std::memory_order_relaxed) >= 1;
}

void WifiTransfer::cancel() {
    client->closeclient();
    log("user cancelled", Logger::Level::Info);
    throw media::CCancelException("operation canceled by user..");
}

void WifiTransfer::linkFailed(const mycsocks::CSockException& error, bool logged) {
    // A Ctrl-C interrupts whatever blocked call the sync was in; that is a cancel, not a
    // broken connection.
    if (cancelled()) cancel();
    if (logged) log(error.what(), Logger::Level::Error);
    throw media::CMediaDisconnectException(error.what());
}

void WifiTransfer::setPairingFolder(std::string folder) {
    pairingFolder = std::move(folder);
}

Members WifiTransfer::connectAndAsk() {
    Logger::log("WifiTransfer", "Connecting to " + host + ":" + port);
    try {
        client->connectSock(host, port);
    } catch (const mycsocks::CSockException& error) {
        log(error.what(), Logger::Level::Error);
        throw media::CMediaConnectException(error.what());
    }
    return sendCommand({{"command", "version"}, {"number", "quillorymacbeta"}});
}

void WifiTransfer::init() {
    Members reply = connectAndAsk();
    const std::string deviceId = ServerConnectInfo(reply).getDeviceId();
    const bool needsPairing = reply["pairing"] == "required";
    const bool paired =
        !pairingFolder.empty() && PairingStore(pairingFolder).find(deviceId).has_value();
    if (!needsPairing && paired) {
        // Once paired, a device never goes back to serving strangers: whatever answers so is
        // not to be trusted with the music, nor obeyed in what it asks to delete.
        client->closeclient();
        const std::string message =
            "device " + deviceId + " is paired with this computer but answered without pairing";
        log(message, Logger::Level::Error);
        throw media::CDowngradeException(message);
    }
    if (needsPairing) {
        startTls(deviceId);
        // The plain answer could have been anyone's: the one inside TLS describes the device.
        reply = sendCommand({{"command", "version"}, {"number", "quillorymacbeta"}});
        if (ServerConnectInfo(reply).getDeviceId() != deviceId) {
            client->closeclient();
            throw media::CMediaCommunicationException(
                "the device named another identity inside TLS");
        }
    }
    serverInfo = ServerConnectInfo(reply);
    // The port was checked when the connection was made: digits only, 1 to 65535.
    serverInfo.setAddress(host, std::stoull(port));
}

void WifiTransfer::startTls(const std::string& deviceId) {
    const std::optional<PairingStore::Pairing> pairing =
        pairingFolder.empty() ? std::nullopt : PairingStore(pairingFolder).find(deviceId);
    if (!pairing) {
        client->closeclient();
        log("the device needs pairing", Logger::Level::Error);
        throw media::CNeedsPairingException("this device needs pairing");
    }
    sendCommand({{"command", "starttls"}});
    try {
        client->startTls(
            mycsocks::TlsClientSession::forPaired(client->socket(), pairing->name, pairing->key));
    } catch (const mycsocks::CSockException& error) {
        if (cancelled()) cancel();
        // The device knows the pairing no more (it was ended there), or this is not the
        // device it was made with.
        throw media::CNeedsPairingException(
            std::string("the device did not accept this computer's pairing (") + error.what() +
            "); pair again");
    }
}

bool WifiTransfer::pair(const std::string& code) {
    Members reply = connectAndAsk();
    if (reply["pairing"] != "required") {
        free();
        return false;
    }
    const std::string deviceId = ServerConnectInfo(reply).getDeviceId();
    try {
        sendCommand({{"command", "pair"}});
    } catch (const media::CMediaRefusedException& refused) {
        free();
        throw media::CNeedsPairingException(refused.message);
    }
    try {
        client->startTls(mycsocks::TlsClientSession::forPairing(client->socket(), code));
    } catch (const mycsocks::CSockException& error) {
        if (cancelled()) cancel();
        throw media::CNeedsPairingException(
            std::string("the pairing code was not accepted: wrong, used or expired (") +
            error.what() + ")");
    }
    const Answer answer = readAnswer();
    free();
    const auto member = [&](const char* key) {
        const auto found = answer.members.find(key);
        return found != answer.members.end() ? found->second : std::string();
    };
    const std::optional<PairingStore::Pairing> pairing =
        PairingStore::fromText(member("pairing"), member("key"));
    if (answer.response != "ok" || !pairing || member("deviceid") != deviceId) {
        throw media::CMediaCommunicationException("the device's pairing answer was not understood");
    }
    if (pairingFolder.empty()) throw media::CMediaException("no folder to keep the pairing in");
    PairingStore(pairingFolder).save(deviceId, *pairing);
    log("paired with device " + deviceId, Logger::Level::Info);
    return true;
}

void WifiTransfer::free() {
    log("free");
    client->closeclient();
    awaiting.clear();
    accepted.reset();
}

Members WifiTransfer::sendCommand(Members command) {
    log("sendCommand");
    return sendCommandStr(CommandFormatter::format(command));
}

void WifiTransfer::sendLine(const std::string& line) {
    try {
        client->sendStr(line);
    } catch (const mycsocks::CSockException& error) {
        linkFailed(error, true);
    }
}

WifiTransfer::Answer WifiTransfer::readAnswer() {
    std::string line;
    try {
        line = client->receiveLine();
    } catch (const mycsocks::CSockException& error) {
        linkFailed(error, true);
    }
    const Json::Value reply = parseReply(line);
    if (!reply.isMember("response") || reply["response"].isNull()) {
        const std::string message = "reply without a response : " + line;
        log(message, Logger::Level::Error);
        throw media::CMediaCommunicationException(message);
    }
    Answer answer{memberText(reply["response"], "response", line), {}, line};
    for (const std::string& key : reply.getMemberNames()) {
        answer.members[key] = memberText(reply[key], key, line);
    }
    if (answer.response == "fail") log("fail reason: " + answer.members["reason"]);
    return answer;
}

Members WifiTransfer::sendCommandStr(const std::string& text) {
    if (!awaiting.empty()) {
        throw media::CMediaException("a command was sent while requests await their replies");
    }
    sendLine(text);
    Answer answer = readAnswer();
    if (answer.response == "fail") throw media::CMediaRefusedException(answer.members["reason"]);
    if (answer.response != "ok") return {};
    return std::move(answer.members);
}

void WifiTransfer::sendCheck(std::size_t id, uint64_t size, std::string artist,
                             std::string album, std::string fileName, bool refresh) {
    log("checking : " + artist + "/" + album + "/" + fileName);
    sendLine(
        CommandFormatter::format({{"album", album},
                                  {"artist", artist},
                                  {"command", "check_and_refresh_existing"},
                                  {"dorefresh", refresh ? "yes" : "no"},
                                  {"filename", fileName},
                                  {"size", std::to_string(size)}}));
    awaiting.push_back({id, Request::Check, {}, 0, fileName});
}

void WifiTransfer::sendOffer(std::size_t id, bool art, std::string location, std::string artist,
                             std::string album, std::string fileName) {
    const char* const command = art ? "syncart" : "syncmedia";
    log(std::string("offering ") + command + " : " + location);
    // The size announced is the number of bytes sent, whatever happens to the file meanwhile.
    const long size = Utils::getFileSize(location);
    sendLine(CommandFormatter::format({{"album", album},
                                       {"artist", artist},
                                       {"command", command},
                                       {"filename", fileName},
                                       {"size", Utils::sizeToString(size)}}));
    awaiting.push_back({id, Request::Offer, location, size, fileName});
}

void WifiTransfer::sendBytes(std::size_t id) {
    if (!accepted || accepted->id != id) {
        throw media::CMediaException("no accepted offer for the bytes of request " +
                                     std::to_string(id));
    }
    Awaiting sending = std::move(*accepted);
    accepted.reset();
    streamFile(sending.location, sending.size);
    sending.request = Request::Bytes;
    awaiting.push_back(std::move(sending));
}

media::IMediaTransfer::Reply WifiTransfer::readReply() {
    if (awaiting.empty()) throw media::CMediaException("no request awaits a reply");
    Answer answer = readAnswer();
    Awaiting request = std::move(awaiting.front());
    awaiting.pop_front();
    Reply reply{request.id, request.request, Reply::Status::Ok, {}};
    if (answer.response == "fail") {
        reply.status = Reply::Status::Refused;
        reply.text = answer.members["reason"];
    } else if (answer.response != "ok") {
        reply.status = Reply::Status::Declined;
        log("the device declined " + request.fileName, Logger::Level::Info);
    } else if (request.request == Request::Check) {
        reply.text = answer.members["status"];
    } else if (request.request == Request::Offer) {
        accepted = std::move(request);
    }
    return reply;
}

void WifiTransfer::sendOneFile(bool art, const std::string& location, const std::string& artist,
                               const std::string& album, const std::string& fileName) {
    const std::size_t id = ++ownIds;
    sendOffer(id, art, location, artist, album, fileName);
    for (bool bytesSent = false;;) {
        const Reply reply = readReply();
        if (reply.status == Reply::Status::Refused) throw media::CMediaRefusedException(reply.text);
        if (reply.status == Reply::Status::Declined) {
            // Not on the device: returning quietly would let a cache claim it.
            throw media::CMediaDeclinedException(
                std::string(bytesSent ? "the device did not confirm " : "the device declined ") +
                fileName);
        }
        if (bytesSent) return;
        sendBytes(id);
        bytesSent = true;
    }
}

void WifiTransfer::syncMedia(std::string location, std::string artist, std::string album,
                             std::string fileName) {
    sendOneFile(false, location, artist, album, fileName);
}

void WifiTransfer::syncArt(std::string location, std::string artist, std::string album,
                           std::string fileName) {
    sendOneFile(true, location, artist, album, fileName);
}

std::string WifiTransfer::checkAndRefreshExisting(std::string location, std::string artist,
                                                  std::string album, std::string fileName,
                                                  bool refresh) {
    sendCheck(++ownIds, static_cast<uint64_t>(std::max(0L, Utils::getFileSize(location))), artist,
              album, fileName, refresh);
    const Reply reply = readReply();
    if (reply.status == Reply::Status::Refused) throw media::CMediaRefusedException(reply.text);
    return reply.text;
}

void WifiTransfer::syncPlaylist(std::string location, std::string fileName) {
    log("syncplaylist : " + location);
    if (!awaiting.empty()) {
        throw media::CMediaException("a playlist was sent while requests await their replies");
    }
    const long size = Utils::getFileSize(location);
    sendLine(CommandFormatter::format({{"command", "syncplaylist"},
                                       {"filename", fileName},
                                       {"size", Utils::sizeToString(size)}}));
    // A playlist the device declines or does not confirm is not worth stopping the sync for:
    // the next sync sends every playlist again.
    Answer answer = readAnswer();
    if (answer.response == "fail") throw media::CMediaRefusedException(answer.members["reason"]);
    if (answer.response != "ok") return;
    streamFile(location, size);
    answer = readAnswer();
    if (answer.response == "fail") throw media::CMediaRefusedException(answer.members["reason"]);
}

void WifiTransfer::remove(std::string artist, std::string album, std::string fileName) {
    log("remove : " + artist + " " + album + " " + fileName);
    sendLine(CommandFormatter::format(
        {{"album", album}, {"artist", artist}, {"command", "delete"}, {"filename", fileName}}));
}

void WifiTransfer::removePlaylists() {
    log("removeplaylists");
    sendLine(CommandFormatter::format({{"command", "removeplaylists"}}));
}

void WifiTransfer::done() {
    log("done");
    sendCommandStr(CommandFormatter::format({{"command", "bye"}}));
}

void WifiTransfer::streamFile(const std::string& location, long size) {
    log("transferring file: " + location);
    // Read ahead in large blocks: small chunks then cost one system call each, the send.
    // The buffer is ours because the C library ignores a size given without one, and it is
    // made before the file so that it outlives it.
    std::vector<char> readAhead(std::size_t{64} * 1024);
    FileTester tester(location.c_str());
    if (!tester.canOpen()) {
        // The device waits for the announced bytes; nothing else may follow on this connection.
        client->closeclient();
        const std::string message = "file could not be opened: " + location;
        log(message, Logger::Level::Error);
        throw media::CMediaException(message);
    }
    FILE* file = tester.getFilePointer();
    std::setvbuf(file, readAhead.data(), _IOFBF, readAhead.size());
    // The device reads exactly the announced count of bytes and then the next command. A file
    // that changed size meanwhile can only be sent short or long, which would feed file bytes
    // to the device as commands (or the reverse): close the connection instead, before the
    // last bytes, so the device drops the partial file.
    const auto changed = [&] {
        client->closeclient();
        const std::string message = "the file changed while it was sent: " + location;
        log(message, Logger::Level::Error);
        throw media::CMediaException(message);
    };
    const auto currentSize = [&] {
        struct stat info {};
        return ::fstat(fileno(file), &info) == 0 ? static_cast<long>(info.st_size) : -1L;
    };
    if (currentSize() != size) changed();
    // Corked, the chunks leave as full segments and the last one is pushed when the file
    // ends, instead of waiting for the device's delayed acknowledgement.
    client->setCork(true);
    struct Uncork {
        mycsocks::CTcpClient& client;
        ~Uncork() { client.setCork(false); }
    } uncork{*client};
    std::vector<char> chunk(mycsocks::kFileChunkBytes);
    long left = size;
    while (left > 0) {
        if (cancelled()) cancel();
        const std::size_t wanted = std::min(chunk.size(), static_cast<std::size_t>(left));
        const std::size_t got = std::fread(chunk.data(), 1, wanted, file);
        if (got < wanted) {
            if (std::ferror(file) != 0) {
                const int indicator = std::ferror(file);
                client->closeclient();
                throw media::CMediaDisconnectException("ferror(): " + std::to_string(indicator));
            }
            changed();  // the file ended early: it shrank
        }
        left -= static_cast<long>(got);
        if (left == 0 && currentSize() != size) changed();  // it grew (or shrank and regrew)
        try {
            client->sendData(chunk.data(), static_cast<unsigned int>(got));
        } catch (const mycsocks::CSockException& error) {
            linkFailed(error, true);
        }
    }
}
