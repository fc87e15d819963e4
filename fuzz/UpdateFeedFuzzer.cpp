// The update feed reader.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "update/UpdateChecker.h"
#include "util/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray feed(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A feed that parses hands its version text, whatever it holds, to compareVersion against a
    // fixed version, so odd version strings reach it.
    if (const auto found = UpdateChecker::parseFeed(feed)) {
        Utils::compareVersion(found->version.toStdString(), "1.0.0");
    }
    return 0;
}
