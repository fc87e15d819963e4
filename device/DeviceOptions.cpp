/*
 * Turns the device server's command line into a DeviceOptions value, using getopt_long with long
 * options only. String options are copied as given, and numeric ones are checked against inclusive
 * ranges by toInt or toSeconds. The first bad or unknown option ends parsing with a message in
 * error and no options. --help and --version also return no options, but with error cleared and
 * the text to print in answer. Anything not given keeps the value DeviceOptions starts with.
 */
#include "DeviceOptions.h"

#include <getopt.h>

#include <cstdlib>
#include <limits>

namespace {

// Accepts only a whole base-10 number inside [low, high], so "5051x" fails because end stops at
// 'x', and "" fails because end stays at text; out is left untouched on failure.
bool toInt(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// A positive number of seconds, fractions allowed, at most a day.
bool toSeconds(const char* text, double& out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // !(value > 0) also rejects NaN, which compares false to everything; "inf" passes strtod but
    // fails the 86400 bound; "0.25" passes.
    if (end == text || *end != '\0' || !(value > 0) || value > 86400) return false;
    out = value;
    return true;
}

}  // namespace

// The raw string keeps quotes and line breaks as they are, so the text can be printed unchanged as
// the --help answer.
std::string DeviceOptions::help() {
    return R"(Usage: quillory-device --root DIR [options]

Makes DIR a sync target for Quillory: serves the device protocol on TCP and announces itself
on the multicast group 230.0.0.1:4446. Only clients paired with it are served: a client pairs
once with the code the server shows, then talks to it over TLS. Tracks and art are stored as DIR/artist/album/file,
playlists in DIR/playlists. A file is written under a temporary name and renamed into place
only when all its bytes have arrived, in the hidden folder DIR/.quillory-parts, which is
emptied at start. One client is served at a time: others wait, and a new client takes the
place of one that has been silent for the takeover time.

  --root DIR                  folder that receives the music (required)
  --listen ADDR               address to listen on (default 0.0.0.0; IPv6 literals work)
  --port N                    TCP port (default 5051; 0 picks a free port)
                              The first line on standard output is "listening on ADDR:PORT".
  --product NAME              name announced to the desktop program (default "Quillory Device")
  --name LABEL                the name clients show for this device (default: the name of
                              DIR's last folder); never the host name or a full path
  --device-id ID              device id in the "version" reply (default: a random identity
                              made at the first start and kept in DIR/.quillory-device)
  --device-name NAME          device name in the "version" reply (default: the label)
  --sync-location TEXT        sync location in the "version" reply (default: the label)
  --max-bytes BYTES           DIR may hold at most BYTES of files; a file that would pass
                              that is refused. Without it, and always, the file system keeps
                              5 % of its size or 1 GiB free, whichever is smaller
  --allow ADDR[/BITS]         serve only clients from this address or network (IPv4 or
                              IPv6; repeat for more); default: every address
  --no-pairing                serve every client without pairing (tests, trusted networks)
  --pair                      make a fresh pairing code for the server of --root (running
                              or started later), print it and exit. A code is valid for 5
                              minutes and one pairing; the server prints one at start
  --protocol VERSION          protocol to speak: 1.0 (no device identity), 1.1 (no protocol
                              key) or 2.0 and newer (default 2.0)
  --announce-interval SEC     seconds between announcements (default 1; 0 turns them off)
  --announce-ttl N            multicast TTL of announcements (default 1; 0 keeps them on
                              this host)
  --announce-interface ADDR   IPv4 address of the interface to announce on
  --announce-ip ADDR          address put in announcements (default: the listen address, or
                              the address of the interface the group is routed through)
  --no-announce               do not announce
  --idle-timeout SEC          drop a client that sends nothing for SEC seconds (default 120)
  --line-timeout SEC          a command line must be complete SEC seconds after its first
                              byte (default 10); also the grace before --min-rate applies
  --takeover SEC              a new client takes the slot from one that has sent and
                              received nothing for SEC seconds (default 5)
  --min-rate BYTES            drop a client whose file bytes arrive slower than BYTES per
                              second on average (default 1024; 0 for no minimum)
  --max-line BYTES            longest command line accepted (default 65536)
  --command-log FILE          append every command line received, byte for byte, to FILE
  --fault KIND:COMMAND[:ARG]  for tests: misbehave once when COMMAND arrives. KIND is one of
                              refuse (ARG is the reason), garbage (a non-JSON reply),
                              no-response (a reply without "response"), other-response
                              ("response" neither "ok" nor "fail"), close (close on receipt),
                              close-after-reply (close after the first reply),
                              close-after-bytes (ARG bytes of the file, then close),
                              close-before-second-reply, stall (never answer),
                              slow (take the file at ARG bytes per second),
                              store-then-close (store the file, then close instead of
                              the second reply), other-second-response (take the file,
                              drop it and answer "busy")
  --fault-at N                fire the fault on the N-th COMMAND instead of the first
  --help                      show this text and exit
  --version                   show the version and exit

See quillory-device(1).
)";
}

// QUILLORY_VERSION must be a C string where this compiles. The trailing newline lets the caller
// print answer without adding one.
std::string DeviceOptions::version() {
    return std::string("quillory-device ") + QUILLORY_VERSION + "\n";
}

// Three outcomes: options on success; nullopt with error set on a bad command line; nullopt with
// error empty and answer set for --help or --version. answer is written only in that last case.
std::optional<DeviceOptions> DeviceOptions::parse(int argc, char** argv, std::string& error,
                                                  std::string& answer) {
    // Starting at 1000 keeps every value clear of the character codes getopt_long returns for
    // short options and of '?', which the default case relies on.
    enum {
        kRoot = 1000,
        kListen,
        kPort,
        kProduct,
        kName,
        kDeviceId,
        kDeviceName,
        kSyncLocation,
        kProtocol,
        kInterval,
        kTtl,
        kInterface,
        kAnnounceIp,
        kNoAnnounce,
        kIdle,
        kLineTimeout,
        kTakeover,
        kMinRate,
        kMaxLine,
        kCommandLog,
        kMaxBytes,
        kAllow,
        kNoPairing,
        kPair,
        kFault,
        kFaultAt,
        kHelp,
        kVersion
    };
    // flag is nullptr in every entry, so getopt_long returns val itself. The all-zero entry ends
    // the table, as getopt_long requires.
    static const option longOptions[] = {
        {"root", required_argument, nullptr, kRoot},
        {"listen", required_argument, nullptr, kListen},
        {"port", required_argument, nullptr, kPort},
        {"product", required_argument, nullptr, kProduct},
        {"name", required_argument, nullptr, kName},
        {"device-id", required_argument, nullptr, kDeviceId},
        {"device-name", required_argument, nullptr, kDeviceName},
        {"sync-location", required_argument, nullptr, kSyncLocation},
        {"protocol", required_argument, nullptr, kProtocol},
        {"announce-interval", required_argument, nullptr, kInterval},
        {"announce-ttl", required_argument, nullptr, kTtl},
        {"announce-interface", required_argument, nullptr, kInterface},
        {"announce-ip", required_argument, nullptr, kAnnounceIp},
        {"no-announce", no_argument, nullptr, kNoAnnounce},
        {"idle-timeout", required_argument, nullptr, kIdle},
        {"line-timeout", required_argument, nullptr, kLineTimeout},
        {"takeover", required_argument, nullptr, kTakeover},
        {"min-rate", required_argument, nullptr, kMinRate},
        {"max-line", required_argument, nullptr, kMaxLine},
        {"command-log", required_argument, nullptr, kCommandLog},
        {"max-bytes", required_argument, nullptr, kMaxBytes},
        {"allow", required_argument, nullptr, kAllow},
        {"no-pairing", no_argument, nullptr, kNoPairing},
        {"pair", no_argument, nullptr, kPair},
        {"fault", required_argument, nullptr, kFault},
        {"fault-at", required_argument, nullptr, kFaultAt},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    DeviceOptions options;
    // Starting at argv[1] skips the program name. opterr = 0 stops getopt_long printing its own
    // messages, so the only report is the one placed in error.
    optind = 1;
    opterr = 0;
    // Scratch value shared by every toInt call below; it is read only right after a successful
    // call.
    long number = 0;
    for (;;) {
        // Options are parsed once, in main, before any thread starts.
        const int which = getopt_long(argc, argv, "", longOptions, nullptr);  // NOLINT(concurrency-mt-unsafe)
        if (which == -1) break;
        // For no_argument options optarg is null, so value is empty there. An empty --root is
        // caught by the check after the loop.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (which) {
            case kRoot:
                options.root = value;
                break;
            case kListen:
                options.listenAddress = value;
                break;
            case kPort:
                // optarg is used directly because required_argument guarantees it. Port 0 is
                // within range, which per the help text picks a free port.
                if (!toInt(optarg, 0, 65535, number)) {
                    error = "--port needs a number from 0 to 65535";
                    return std::nullopt;
                }
                options.port = static_cast<int>(number);
                break;
            case kProduct:
                options.product = value;
                break;
            case kName:
                // Unlike the other text options, an empty label is refused here rather than
                // stored.
                if (value.empty()) {
                    error = "--name needs a label";
                    return std::nullopt;
                }
                options.label = value;
                break;
            case kDeviceId:
                options.deviceId = value;
                break;
            case kDeviceName:
                options.deviceName = value;
                break;
            case kSyncLocation:
                options.syncLocation = value;
                break;
            case kProtocol:
                options.protocol = value;
                break;
            case kInterval: {
                char* end = nullptr;
                // Parsed directly instead of through toSeconds, because 0 must be accepted (it
                // turns announcements off) and no one-day ceiling applies; only negatives and
                // non-numbers are refused.
                options.announceInterval = std::strtod(optarg, &end);
                if (end == optarg || *end != '\0' || options.announceInterval < 0) {
                    error = "--announce-interval needs a number of seconds";
                    return std::nullopt;
                }
                break;
            }
            case kTtl:
                if (!toInt(optarg, 0, 255, number)) {
                    error = "--announce-ttl needs a number from 0 to 255";
                    return std::nullopt;
                }
                options.announceTtl = static_cast<int>(number);
                break;
            case kInterface:
                options.announceInterface = value;
                break;
            case kAnnounceIp:
                options.announceIp = value;
                break;
            case kNoAnnounce:
                // Options apply in order and later ones overwrite earlier ones, so "--no-announce
                // --announce-interval 2" still announces every 2 seconds.
                options.announceInterval = 0;
                break;
            case kIdle:
                // Whole seconds from 1 to 86400, whereas --line-timeout and --takeover accept
                // fractions through toSeconds.
                if (!toInt(optarg, 1, 86400, number)) {
                    error = "--idle-timeout needs a number of seconds";
                    return std::nullopt;
                }
                options.idleTimeoutSeconds = static_cast<int>(number);
                break;
            case kLineTimeout:
                if (!toSeconds(optarg, options.lineTimeoutSeconds)) {
                    error = "--line-timeout needs a number of seconds";
                    return std::nullopt;
                }
                break;
            case kTakeover:
                if (!toSeconds(optarg, options.takeoverSeconds)) {
                    error = "--takeover needs a number of seconds";
                    return std::nullopt;
                }
                break;
            case kMinRate:
                // 0 is allowed and per the help text means no minimum; the upper bound is 1L << 40
                // bytes per second.
                if (!toInt(optarg, 0, 1L << 40, number)) {
                    error = "--min-rate needs a byte count";
                    return std::nullopt;
                }
                options.minFileRate = static_cast<uint64_t>(number);
                break;
            case kMaxLine:
                // Lines shorter than 256 bytes cannot be configured; the ceiling is 64 MiB.
                if (!toInt(optarg, 256, 64L * 1024 * 1024, number)) {
                    error = "--max-line needs a byte count from 256";
                    return std::nullopt;
                }
                options.maxLineBytes = static_cast<std::size_t>(number);
                break;
            case kCommandLog:
                options.commandLog = value;
                break;
            case kMaxBytes:
                // Accepts any non-negative long; strtol's result is cast to the unsigned field
                // only after the range check.
                if (!toInt(optarg, 0, std::numeric_limits<long>::max(), number)) {
                    error = "--max-bytes needs a byte count";
                    return std::nullopt;
                }
                options.maxBytes = static_cast<uint64_t>(number);
                break;
            case kAllow:
                // Each --allow adds one more address or network, so repeating the option widens
                // the set; text that add cannot read stops parsing.
                if (!options.allowed.add(value)) {
                    error = "--allow needs an IP address or ADDR/BITS, not " + value;
                    return std::nullopt;
                }
                break;
            case kNoPairing:
                options.pairing = false;
                break;
            case kPair:
                options.issuePairingCode = true;
                break;
            case kFault:
                // The whole KIND:COMMAND[:ARG] text is handed to the fault's own parser; a false
                // result stops parsing here.
                if (!options.fault.parse(value)) {
                    error = "--fault needs KIND:COMMAND[:ARG], see --help";
                    return std::nullopt;
                }
                break;
            case kFaultAt:
                if (!toInt(optarg, 1, 1000000, number)) {
                    error = "--fault-at needs a number from 1";
                    return std::nullopt;
                }
                // The count from --fault-at (1 to 1000000) goes to the fault object separately
                // from the --fault text.
                options.fault.setOccurrence(static_cast<int>(number));
                break;
            case kHelp:
                // Returning at once means later options are never checked: "--help --port x"
                // prints help and reports no error. Clearing error is what tells the caller to
                // print answer instead of failing.
                error.clear();
                answer = help();
                return std::nullopt;
            case kVersion:
                error.clear();
                answer = version();
                return std::nullopt;
            default:
                // getopt_long returns '?' for an unknown option or one missing its argument.
                // argv[optind - 1] is the word it just stepped past, which names the culprit in
                // the message.
                error = std::string("unknown or incomplete option ") + argv[optind - 1];
                return std::nullopt;
        }
    }
    // getopt_long moves non-option words behind the options, so any word still left from optind on
    // is a stray argument.
    if (optind < argc) {
        error = std::string("unexpected argument ") + argv[optind];
        return std::nullopt;
    }
    // --root is checked only after the loop so it may appear anywhere on the line; it is required
    // even with --pair, which acts on the server of that folder.
    if (options.root.empty()) {
        error = "--root DIR is required";
        return std::nullopt;
    }
    return options;
}
