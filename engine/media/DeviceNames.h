// The names files get on the device. Phone storage takes at most 255 bytes per name and often
// compares names without regard to letter case or Unicode normalization, so two tracks whose
// names differ only there would land on one file; these helpers bound the names and give the
// key under which the storage sees a name. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace media {

class DeviceNames {
  public:
    // The most bytes a single file or folder name may hold on the device.
    static constexpr std::size_t kMaxNameBytes = 255;

    // An artist's or album's folder on the device: Utils::makeValidDirName, shortened to
    // kMaxNameBytes at a UTF-8 character boundary; a name that cleans to nothing is "_".
    static std::string folder(const std::string& name);

    // A track's file name as the device stores it: control bytes (which would split the
    // playlist line naming it) become "_", and a name over kMaxNameBytes is shortened before
    // its extension at a UTF-8 character boundary. Names that need neither stay as they are.
    static std::string fileName(const std::string& name);

    // The file name with " (n)" before its extension ("01.mp3" with 2 is "01 (2).mp3"), still
    // within kMaxNameBytes.
    static std::string numbered(const std::string& fileName, int n);

    // The text cut to at most maxBytes without splitting a UTF-8 character.
    static std::string cut(const std::string& text, std::size_t maxBytes);

    // The key under which case-insensitive, normalizing storage sees a name or a path:
    // Unicode NFC with case folding ("Ä", "a\u0308" and "ä" share one key). Text that is
    // not UTF-8 is compared by its bytes with ASCII letters folded.
    static std::string key(const std::string& text);
};

}  // namespace media
