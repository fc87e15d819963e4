/*
 * Maps each track to one file in the folder, named by a hash of its source location and
 * conversion, so existing, expectedSize and take all agree on the path and can reuse files left by
 * an earlier converter. take writes that file the first time it is asked for and counts it. start
 * only records the order, and release does nothing.
 */
#include "support/TestConverter.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "media/CMediaException.h"

namespace testsupport {

namespace {
// A path that cannot be opened yields an empty string rather than an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
}  // namespace

TestConverter::TestConverter(const std::vector<itunesinfo::ITunesMediaFile>& tracks,
                             std::string folder, const int& cancel)
    : tracks(tracks), folder(std::move(folder)), cancel(cancel) {
    std::filesystem::create_directories(this->folder);
}

std::string TestConverter::fileOf(std::size_t track) const {
    const itunesinfo::ITunesMediaFile& file = tracks.at(track);
    // The newline between the two parts keeps pairs such as "ab"+"c" and "a"+"bc" from hashing the
    // same text.
    const std::size_t key = std::hash<std::string>()(file.getLocation() + '\n' + file.getConversion());
    return folder + "/" + std::to_string(key);
}

std::string TestConverter::existing(std::size_t track) {
    const std::string path = fileOf(track);
    return std::filesystem::exists(path) ? path : std::string();
}

uint64_t TestConverter::expectedSize(std::size_t track) {
    const std::string path = existing(track);
    // A file already made reports its real size. Otherwise this is the size take would write:
    // conversion "mp3" and a 1000-byte source give 14 + 1000 = 1014.
    if (!path.empty()) return std::filesystem::file_size(path);
    // The header line and the source.
    const itunesinfo::ITunesMediaFile& file = tracks.at(track);
    std::error_code error;
    // An unreadable source counts as zero bytes, which matches the empty result readAll gives for
    // it.
    const uint64_t source = std::filesystem::file_size(file.getLocation(), error);
    return ("converted " + file.getConversion() + "\n").size() + (error ? 0 : source);
}

void TestConverter::start(std::vector<std::size_t> order) {
    started = std::move(order);
}

media::ITrackConverter::Ready TestConverter::take(std::size_t track) {
    // Any value of 1 or more cancels before any file is looked at or written.
    if (std::atomic_ref<const int>(cancel).load() >= 1) {
        throw media::CCancelException("operation canceled by user..");
    }
    const std::string path = fileOf(track);
    if (std::filesystem::exists(path)) return {path, {}};
    const itunesinfo::ITunesMediaFile& file = tracks.at(track);
    const std::string source = readAll(file.getLocation());
    // This check is reached only when no file exists yet, so a file made earlier is still
    // returned. A corrupt source writes nothing.
    if (source.rfind("corrupt", 0) == 0) return {{}, "cannot decode " + file.getLocation()};
    std::ofstream(path, std::ios::binary) << "converted " << file.getConversion() << "\n"
                                          << source;
    // Only newly written files are counted; a reused file is not.
    ++madeCount;
    return {path, {}};
}

void TestConverter::release(std::size_t) {}

}  // namespace testsupport
