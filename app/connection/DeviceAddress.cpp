#include "connection/DeviceAddress.h"

#include <arpa/inet.h>

bool DeviceAddress::isValid(const QString& address) {
    if (address.isNull()) return false;
    const QByteArray text = address.toUtf8();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, text.constData(), buffer) == 1;
}
