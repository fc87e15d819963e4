/*
 * Registers this object for http and https while it lives, and removes both handlers on
 * destruction. QDesktopServices calls the open slot by name, and the slot appends each URL to
 * opened.
 */
#include "support/widgets/PageCatcher.h"

#include <QDesktopServices>

namespace testsupport {

namespace {
const char* const kSchemes[] = {"http", "https"};
}  // namespace

PageCatcher::PageCatcher() {
    for (const char* scheme : kSchemes) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
}

PageCatcher::~PageCatcher() {
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void PageCatcher::open(const QUrl& url) {
    opened << url;
}

}  // namespace testsupport
