/*
 * Bounds and cleans the names files and folders get on the device, and computes the key the
 * storage compares them by. fileName and numbered both end in fitted, which keeps an extension
 * whole and shortens only the stem with cut, so every shortening lands on the start of a UTF-8
 * character. key composes and case-folds through utf8proc and falls back to ASCII folding for text
 * it rejects.
 */
#include "media/DeviceNames.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "util/Utils.h"

namespace media {

namespace {

// The cast matters: as a signed char, a byte of a multi-byte UTF-8 character is negative and would
// pass the < 0x20 test.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// Where the extension begins (the last dot, unless it starts the name), or npos.
std::size_t extensionAt(const std::string& name) {
    // A dot at 0 means a name such as ".mp3" has no extension and is shortened as a whole stem.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// The stem cut so that stem + tail fits in a name; an extension too long to leave any stem is
// cut with it.
std::string fitted(const std::string& stem, const std::string& tail) {
    // A tail of 300 bytes leaves no room for a stem, so stem and tail are cut together to 255
    // bytes and the extension loses its end.
    if (tail.size() >= DeviceNames::kMaxNameBytes) {
        return DeviceNames::cut(stem + tail, DeviceNames::kMaxNameBytes);
    }
    return DeviceNames::cut(stem, DeviceNames::kMaxNameBytes - tail.size()) + tail;
}

}  // namespace

std::string DeviceNames::cut(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string DeviceNames::folder(const std::string& name) {
    std::string clean = Utils::makeValidDirName(name);
    if (clean.size() > kMaxNameBytes) {
        clean = cut(clean, kMaxNameBytes);
        Utils::rtrim(clean);
    }
    return clean.empty() ? "_" : clean;
}

std::string DeviceNames::fileName(const std::string& name) {
    std::string clean = name;
    for (char& c : clean) {
        if (isControl(c) || c == '/') c = '_';
    }
    if (clean.empty()) clean.push_back('_');
    // These would name the folder itself or its parent; they become "_" and "__".
    if (clean == "." || clean == "..") clean.assign(clean.size(), '_');
    if (clean.size() <= kMaxNameBytes) return clean;
    const std::size_t dot = extensionAt(clean);
    if (dot == std::string::npos) return cut(clean, kMaxNameBytes);
    return fitted(clean.substr(0, dot), clean.substr(dot));
}

std::string DeviceNames::numbered(const std::string& fileName, int n) {
    const std::size_t dot = extensionAt(fileName);
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
    // "01.mp3" with n 2 gives stem "01" and tail " (2).mp3"; a stem near 255 bytes loses its end
    // to make room for the tail.
    return fitted(stem, " (" + std::to_string(n) + ")" + extension);
}

std::string DeviceNames::key(const std::string& text) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
        static_cast<utf8proc_ssize_t>(text.size()), &mapped,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
    // utf8proc_map allocates the result; the owner frees it on both return paths, and std::free
    // does nothing with a null pointer.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    // A negative length is utf8proc's error code, as for text that is not valid UTF-8; the
    // fallback folds only A to Z.
    if (length < 0) {
        std::string folded = text;
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

}  // namespace media
