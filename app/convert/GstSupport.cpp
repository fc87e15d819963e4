#include "convert/GstSupport.h"

#include <mutex>

namespace gstsupport {

// Wraps gst_init_check in std::call_once; the failure text lives in a static, so every later call
// returns the first answer.
QString start() {
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        GError* raw = nullptr;
        if (!gst_init_check(nullptr, nullptr, &raw)) {
            // Error frees the GError on scope exit.
            const Error error(raw);
            failure = QStringLiteral("GStreamer could not start: %1")
                          .arg(error ? QString::fromUtf8(error->message) : QString());
        }
    });
    return failure;
}

}  // namespace gstsupport
