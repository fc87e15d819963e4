#include "connection/DeviceAddress.h"

#include <arpa/inet.h>

bool DeviceAddress::isValid(const QString& address) {
    if (address.isNull()) return false;
    const QByteArray text = address.toUtf8();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

QString DeviceAddress::rule() {
    return QStringLiteral(
        "an IP address is four numbers separated by dots, such as 192.168.1.20, or an IPv6 "
        "address such as fe80::1");
}
