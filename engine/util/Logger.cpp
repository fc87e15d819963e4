#include "util/Logger.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace {

// Opens the system log once, at the first line, and keeps the connection. Where no log socket
// exists (a container, a minimal system) every call would try to connect again, so the system
// log is then left alone for the life of the process.
bool systemLogOpen() {
    static std::once_flag opened;
    static bool available = false;
    std::call_once(opened, [] {
        struct stat socketInfo {};
        available = ::stat("/dev/log", &socketInfo) == 0 && S_ISSOCK(socketInfo.st_mode);
        if (available) ::openlog(nullptr, LOG_NDELAY, LOG_USER);
    });
    return available;
}

// text with its control bytes written as \xNN.
std::string printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned char byte) {
        static constexpr char kDigits[] = "0123456789abcdef";
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0xf];
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (byte < 0x20 || byte == 0x7f) {
            escape(byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0080 to U+009F: a terminal takes U+009B as the start of a control sequence.
            escape(byte);
            escape(next);
            ++at;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace

void Logger::log(const std::string& tag, const std::string& message, Level level) {
    const std::string text = printable(tag) + " : " + printable(message);
    // One write per line so that lines from two threads do not interleave.
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (!systemLogOpen()) return;
    const int priority = level == Level::Debug  ? LOG_DEBUG
                         : level == Level::Info ? LOG_INFO
                                                : LOG_ERR;
    syslog(priority, "%s", text.c_str());
}
