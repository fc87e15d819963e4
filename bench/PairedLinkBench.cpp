// Throughput of 5 MiB tracks over the paired link (TLS 1.3 with the pairing's key) against the
// plain link, to two device servers on the same path: one that needs pairing, one open.
//
//   paired_link_bench --host H --plain-port P --paired-port Q --code CODE
//                     [--tracks N] [--rounds R]
//
// Pairs with the server at Q with CODE, then in alternating rounds sends N tracks of 5 MiB to
// each with WifiTransfer::syncMedia, as a sync does; prints each round, the medians and their
// ratio (paired over plain; the target is at least 0.97).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "link/WifiTransfer.h"
#include "media/CMediaException.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kTrackBytes = std::size_t{5} << 20;

// Seconds to send every track to host:port, under an album of its own.
double sendAll(const std::string& host, const std::string& port, const std::string& pairings,
               const std::vector<std::string>& tracks, const std::string& album) {
    int cancel = 0;
    WifiTransfer transfer(&cancel);
    transfer.setHost(host);
    transfer.setPort(port);
    transfer.setPairingFolder(pairings);
    const Clock::time_point start = Clock::now();
    transfer.init();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        transfer.syncMedia(tracks[i], "Bench", album, std::to_string(i) + ".mp3");
    }
    transfer.done();
    transfer.free();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    std::string plainPort;
    std::string pairedPort;
    std::string code;
    int tracks = 20;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--host") host = value;
        if (option == "--plain-port") plainPort = value;
        if (option == "--paired-port") pairedPort = value;
        if (option == "--code") code = value;
        if (option == "--tracks") tracks = std::max(1, std::atoi(value.c_str()));
        if (option == "--rounds") rounds = std::max(1, std::atoi(value.c_str()));
    }
    if (plainPort.empty() || pairedPort.empty() || code.empty()) {
        std::fprintf(stderr,
                     "usage: paired_link_bench --host H --plain-port P --paired-port Q "
                     "--code CODE [--tracks N] [--rounds R]\n");
        return 2;
    }
    const fs::path scratch =
        fs::temp_directory_path() / ("paired-link-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::vector<std::string> files;
    std::mt19937_64 random(42);
    std::vector<char> bytes(kTrackBytes);
    for (int i = 0; i < tracks; ++i) {
        // Random bytes, as compressed audio is: nothing on the way can shrink them.
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const uint64_t word = random();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + at);
        }
        files.push_back((scratch / (std::to_string(i) + ".mp3")).string());
        std::ofstream(files.back(), std::ios::binary).write(bytes.data(), bytes.size());
    }
    const std::string pairings = (scratch / "pairings").string();
    int status = 0;
    try {
        int cancel = 0;
        WifiTransfer pairing(&cancel);
        pairing.setHost(host);
        pairing.setPort(pairedPort);
        pairing.setPairingFolder(pairings);
        if (!pairing.pair(code)) throw media::CMediaException("the paired server needs no pairing");

        std::vector<double> plain;
        std::vector<double> paired;
        const double megabytes = static_cast<double>(kTrackBytes) * tracks / 1e6;
        std::printf("-- %d tracks of 5 MiB to %s, %d rounds, alternating\n", tracks, host.c_str(),
                    rounds);
        for (int round = 0; round < rounds; ++round) {
            const std::string album = "round-" + std::to_string(round);
            plain.push_back(sendAll(host, plainPort, pairings, files, album));
            paired.push_back(sendAll(host, pairedPort, pairings, files, album));
            std::printf("   round %d: plain %7.1f MB/s   paired (TLS) %7.1f MB/s\n", round + 1,
                        megabytes / plain.back(), megabytes / paired.back());
        }
        const double ratio = median(plain) / median(paired);
        std::printf("   median: plain %7.1f MB/s   paired (TLS) %7.1f MB/s   ratio %.3f\n",
                    megabytes / median(plain), megabytes / median(paired), ratio);
        std::printf("   goal: ratio at least 0.97: %s (%.3f)\n", ratio >= 0.97 ? "met" : "MISSED",
                    ratio);
    } catch (const media::CMediaException& error) {
        std::fprintf(stderr, "paired_link_bench: %s: %s\n", error.what(), error.message.c_str());
        status = 1;
    }
    fs::remove_all(scratch);
    return status;
}
