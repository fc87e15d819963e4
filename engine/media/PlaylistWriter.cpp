/*
 * Writes one playlist file per distinct chosen name into one folder. Names are given file stems
 * that differ even when ASCII case is ignored. addEntry routes each track by playlist name, and
 * writeInPlaylists finishes every file. getAbsolutePlaylistNames lists their paths in the order
 * the names were first given.
 */
#include "media/PlaylistWriter.h"

#include <map>
#include <set>
#include <utility>

#include "util/Utils.h"

namespace media {

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        // Only A to Z are folded; every other byte, UTF-8 included, stays as it is.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The file stem of each distinct name; see the constructor's contract.
std::map<std::string, std::string> fileStems(const std::vector<std::string>& names) {
    std::map<std::string, std::set<std::string>> byStem;  // folded stem -> names, byte order
    for (const std::string& name : names) {
        byStem[lowerAscii(Utils::makeValidDirName(name))].insert(name);
    }
    std::set<std::string> taken;
    // Every group's plain folded stem is reserved first, so a suffixed stem never takes another
    // group's plain one.
    for (const auto& [folded, group] : byStem) taken.insert(folded);
    std::map<std::string, std::string> stems;
    for (const auto& [folded, group] : byStem) {
        bool first = true;
        int next = 2;
        // Names within a group come in byte order: the first keeps its stem and the rest get "
        // (2)", " (3)" and so on, skipping any whose folded form is taken. If "Mix" and "mix"
        // clean to themselves, "Mix" keeps "Mix" and "mix" gets "mix (2)", or "mix (3)" when
        // another playlist's stem is "mix (2)".
        for (const std::string& name : group) {
            const std::string stem = Utils::makeValidDirName(name);
            if (first) {
                stems[name] = stem;
                first = false;
                continue;
            }
            std::string candidate;
            do {
                candidate = stem + " (" + std::to_string(next++) + ")";
            } while (taken.count(lowerAscii(candidate)) != 0);
            taken.insert(lowerAscii(candidate));
            stems[name] = candidate;
        }
    }
    return stems;
}

}  // namespace

PlaylistWriter::PlaylistWriter(std::vector<std::string> names, const std::string& syncLocation,
                               std::string folder)
    : folder(std::move(folder)) {
    const std::map<std::string, std::string> stems = fileStems(names);
    std::set<std::string> made;
    playlists.reserve(names.size());
    for (std::string& name : names) {
        if (!made.insert(name).second) continue;  // the same playlist chosen twice
        // at cannot miss here, because fileStems was given every name.
        const std::string& stem = stems.at(name);
        playlists.push_back(
            std::make_unique<PlayList>(std::move(name), syncLocation, this->folder, stem));
        // Keyed through getName because name has been moved into the PlayList.
        byName[playlists.back()->getName()] = playlists.back().get();
    }
}

PlaylistWriter::~PlaylistWriter() {
    // free rather than finish, so destruction never throws.
    for (std::unique_ptr<PlayList>& playlist : playlists) playlist->free();
}

void PlaylistWriter::addEntry(const std::string& name, const std::string& devicePath) {
    const auto found = byName.find(name);
    if (found != byName.end()) found->second->addEntry(devicePath);
}

void PlaylistWriter::removeExistingPlaylists() {}

void PlaylistWriter::writeInPlaylists() {
    // Stops at the first file that fails; the rest are closed by the destructor.
    for (std::unique_ptr<PlayList>& playlist : playlists) playlist->finish();
}

std::vector<std::string> PlaylistWriter::getAbsolutePlaylistNames() const {
    std::vector<std::string> paths;
    paths.reserve(playlists.size());
    for (const std::unique_ptr<PlayList>& playlist : playlists) {
        paths.push_back(playlist->getAbsolutePath());
    }
    return paths;
}

}  // namespace media
