/*
 * Reads a port from text digit by digit, refusing anything outside 1 to 65535.
 */
#include "environment/DevicePort.h"

std::optional<quint16> DevicePort::parse(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    quint32 value = 0;
    for (const QChar c : text) {
        // Only ASCII digits: QChar::isDigit takes the digits of every script.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + static_cast<quint32>(c.unicode() - '0');
        // Checked after each digit, so "70000" is refused at its fifth digit and no length of
        // input can overflow quint32.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<quint16>(value);
}

QString DevicePort::rule() {
    return QStringLiteral("a port is a number from 1 to 65535");
}
