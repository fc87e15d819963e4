// The engine's connection to a device app: the JSON line protocol over one TCP connection,
// the handshake, and the transfers the sync driver asks for. Raises only the
// media::CMediaException family. Used by one thread; the cancel flag is the one datum another
// thread writes.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "media/IWifiMediaTransfer.h"
#include "media/ServerConnectInfo.h"
#include "quillory_export.h"

namespace mycsocks {
class CSockException;
class CTcpClient;
}  // namespace mycsocks

class QUILLORY_EXPORT WifiTransfer : public media::IWifiMediaTransfer {
  public:
    // cancelFlag is owned by the caller and must outlive the transfer; a value of 1 or more
    // makes the next file chunk raise media::CCancelException. It is read atomically.
    explicit WifiTransfer(int* cancelFlag);
    virtual ~WifiTransfer();
    WifiTransfer(const WifiTransfer&) = delete;
    WifiTransfer& operator=(const WifiTransfer&) = delete;

    // Connects to host:port and performs the "version" handshake. A device that answers
    // "pairing":"required" is then spoken to inside TLS with this computer's pairing key
    // ("starttls"), and describes itself again there. Raises CMediaConnectException when the
    // device cannot be reached, CNeedsPairingException when it needs pairing and this computer
    // has no pairing with it (or the device refuses it), CDowngradeException when a device this
    // computer is paired with answers without the pairing member, and what sendCommand raises.
    // A device that does not announce pairing gets the bytes it has always got.
    void init() override;
    // The private folder of this computer's pairings (see the engine's PairingStore); empty,
    // as by default, for none: every device that needs pairing is then refused.
    void setPairingFolder(std::string folder);
    // Pairs with the device at host:port with the code it shows: TLS with SRP, the code as the
    // password; the device sends the pairing's key inside, and it is kept in the pairing folder
    // under the device's identity. Closes the connection again. Returns false when the device
    // needs no pairing. Raises CMediaConnectException as init(), CNeedsPairingException when
    // the code is not accepted (wrong, used, expired) or no code is open on the device, and
    // CMediaException when the key cannot be kept.
    bool pair(const std::string& code);
    void remove(std::string artist, std::string album, std::string fileName) override;
    void removePlaylists() override;
    void syncPlaylist(std::string location, std::string fileName) override;
    void done() override;
    void free() override;
    void sendCheck(std::size_t id, uint64_t size, std::string artist, std::string album,
                   std::string fileName, bool refresh) override;
    void sendOffer(std::size_t id, bool art, std::string location, std::string artist,
                   std::string album, std::string fileName) override;
    void sendBytes(std::size_t id) override;
    Reply readReply() override;
    std::size_t pending() const override { return awaiting.size(); }
    void setHost(std::string host) override;
    void setPort(std::string port) override;
    // One command; on "ok" every reply member as text, on another response an empty map.
    // Raises CMediaDisconnectException, CMediaCommunicationException, CMediaRefusedException.
    std::map<std::string, std::string> sendCommand(
        std::map<std::string, std::string> command) override;
    ServerConnectInfo& getServerVersionInfo() override;

    // One file at a time, for callers that send a single file: the offer, its reply, the bytes
    // and their reply. A file the device declines (a reply neither "ok" nor "fail", to the
    // offer or after the bytes) raises CMediaDeclinedException, a "fail" CMediaRefusedException.
    void syncMedia(std::string location, std::string artist, std::string album,
                   std::string fileName);
    void syncArt(std::string location, std::string artist, std::string album, std::string fileName);
    // One existence check and its answer: the reply's "status" (see Reply::text).
    std::string checkAndRefreshExisting(std::string location, std::string artist, std::string album,
                                        std::string fileName, bool refresh);

    // Sends one serialised command line and reads its reply (see sendCommand).
    std::map<std::string, std::string> sendCommandStr(const std::string& line);

    // Uses an already connected stream socket as the connection, without a handshake (for
    // tests and fuzzing). The transfer then owns it.
    void attach(int connectedSocket);
    // Time-outs for the next init(), in ms: connecting, then each send and each reply line
    // (by default 10 s and 60 s).
    void setTimeouts(int connectMs, int idleMs);

  private:
    // One reply line taken apart: its "response", every member as text, the line itself.
    struct Answer {
        std::string response;
        std::map<std::string, std::string> members;
        std::string line;
    };
    // A request awaiting its reply, and what its bytes need once an offer was accepted.
    struct Awaiting {
        std::size_t id;
        Request request;
        std::string location;
        long size = 0;
        std::string fileName;
    };

    // Reads the next reply line. A reply without a "response" cannot be understood and raises
    // CMediaCommunicationException, as any line that is not a JSON object of text members.
    Answer readAnswer();
    // Streams exactly size bytes of the local file in chunks of mycsocks::kFileChunkBytes,
    // checking the cancel flag before each. A file whose size is no longer `size` closes the
    // connection and raises CMediaException: the device drops what it got, and no
    // desynchronised bytes follow.
    void streamFile(const std::string& location, long size);
    // Sends a command line, turning a socket failure into CMediaDisconnectException.
    void sendLine(const std::string& line);
    // syncMedia and syncArt.
    void sendOneFile(bool art, const std::string& location, const std::string& artist,
                     const std::string& album, const std::string& fileName);
    bool cancelled() const;
    // Closes the connection and raises CCancelException.
    [[noreturn]] void cancel();
    // Raises CCancelException when the cancel flag is set (a signal meant as a cancel broke
    // the call), otherwise CMediaDisconnectException with the socket's error text.
    [[noreturn]] void linkFailed(const mycsocks::CSockException& error, bool logged);

    std::unique_ptr<mycsocks::CTcpClient> client;  // never null
    // The plain handshake on a fresh connection; its reply.
    std::map<std::string, std::string> connectAndAsk();
    // Upgrades the connection with the pairing kept for the device, and asks again inside.
    void startTls(const std::string& deviceId);

    std::string host;
    std::string port;
    std::string pairingFolder;
    ServerConnectInfo serverInfo;
    int* cancelFlag;
    std::deque<Awaiting> awaiting;     // requests sent whose replies are not read yet
    std::optional<Awaiting> accepted;  // the offer last answered "ok", until its bytes go
    std::size_t ownIds = 0;            // numbers for the requests of the one-file calls
};
