/*
 * Checks a typed device address. isValid tries an IP literal first, through inet_pton, and only
 * then the host-name rules, while rule gives the matching explanation for the user.
 */
#include "connection/DeviceAddress.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <QStringList>
#include <algorithm>

namespace {

bool isIpLiteral(const QString& address) {
    const QByteArray text = address.toUtf8();
    // Sized for the larger IPv6 form; only inet_pton's result is used, never the parsed bytes.
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text.constData(), buffer) == 1) return true;
    // Without a percent sign the whole text must parse as IPv6; with one, the part before it must
    // parse and the part after it is a zone.
    const qsizetype percent = text.indexOf('%');
    if (percent < 0) return inet_pton(AF_INET6, text.constData(), buffer) == 1;
    // A zone names an interface: the resolver looks it up, so it need only look like a name.
    const QByteArray zone = text.mid(percent + 1);
    // IF_NAMESIZE counts the terminating null, so a zone may have at most IF_NAMESIZE minus one
    // characters.
    if (zone.isEmpty() || zone.size() >= IF_NAMESIZE) return false;
    for (const char c : zone) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed) return false;
    }
    return inet_pton(AF_INET6, text.left(percent).constData(), buffer) == 1;
}

bool isHostName(QString name) {
    // Only one trailing dot is dropped, so "a.b.." leaves an empty last label and is refused.
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.isEmpty() || name.size() > 253) return false;
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        // Splitting also yields empty labels for doubled or leading dots, as in "a..b" or ".a",
        // which are refused here.
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) return false;
        for (const QChar c : label) {
            // ASCII only: QChar::isLetterOrNumber takes every script's letters.
            const char16_t u = c.unicode();
            const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                                 (u >= '0' && u <= '9') || u == '-';
            if (!allowed) return false;
        }
    }
    // An all-digit last label is a mistyped IPv4 address ("10.0.0", "256.1.1.1"), not a name
    // the resolver should look up.
    const QString& last = labels.last();
    // True when any character of the last label is not a digit: "10.0.0" fails, while "host1"
    // passes.
    return std::any_of(last.begin(), last.end(),
                       [](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); });
}

}  // namespace

bool DeviceAddress::isValid(const QString& address) {
    // An empty string is refused here, before either parser sees it.
    if (address.isEmpty()) return false;
    return isIpLiteral(address) || isHostName(address);
}

QString DeviceAddress::rule() {
    return QStringLiteral(
        "an address is a name such as pixel.local, four numbers separated by dots such as "
        "192.168.1.20, or an IPv6 address such as fe80::1");
}
