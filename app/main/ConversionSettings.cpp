/*
 * Stores per-device conversion settings in QSettings, under a group derived from the device's
 * LastSync key, plus one global limit for the converted cache. A rule is kept as its text under
 * convert, with the lossy-above bitrate under a separate key. Reading parses the text and then
 * lets a positive bitrate switch the mode.
 */
#include "main/ConversionSettings.h"

#include <QSettings>

#include "convert/ConvertedCache.h"
#include "main/LastSync.h"

namespace {
// Base64url without padding keeps the key free of '/', so each device gets one
// "devices/<encoded>/" group and no nested ones.
QString group(const ServerConnectInfo& device) {
    return QStringLiteral("devices/") +
           QString::fromLatin1(LastSync::keyOf(device).toUtf8().toBase64(
               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QLatin1Char('/');
}
}  // namespace

ConversionRule ConversionSettings::rule(const ServerConnectInfo& device) {
    const QSettings settings;
    const std::optional<ConversionRule> stored =
        ConversionRule::parse(settings.value(group(device) + QLatin1String("convert")).toString());
    // Missing or unparsable text gives a default-constructed rule, and the bitrate key is then not
    // read.
    if (!stored) return {};
    ConversionRule rule = *stored;
    const int above = settings.value(group(device) + QLatin1String("convertlossyabove")).toInt();
    // A stored 0, or no value, leaves the parsed mode; a positive value such as 192 forces
    // LosslessAndLossyAbove at 192.
    if (above > 0) {
        rule.mode = ConversionRule::Mode::LosslessAndLossyAbove;
        rule.lossyAboveKbps = above;
    }
    return rule;
}

void ConversionSettings::setRule(const ServerConnectInfo& device, const ConversionRule& rule) {
    QSettings settings;
    // Removing both keys makes rule() fall back to the default rule for this device.
    if (rule.mode == ConversionRule::Mode::Off) {
        settings.remove(group(device) + QLatin1String("convert"));
        settings.remove(group(device) + QLatin1String("convertlossyabove"));
        return;
    }
    settings.setValue(group(device) + QLatin1String("convert"), rule.text());
    // 0 is written for other modes so that a bitrate left from an earlier rule does not switch the
    // mode when it is read back.
    settings.setValue(group(device) + QLatin1String("convertlossyabove"),
                      rule.mode == ConversionRule::Mode::LosslessAndLossyAbove
                          ? rule.lossyAboveKbps
                          : 0);
}

int ConversionSettings::artSize(const ServerConnectInfo& device) {
    // A negative stored size is clamped to 0; an unset one gives kDefaultArtSize.
    return std::max(0, QSettings()
                           .value(group(device) + QLatin1String("artsize"), kDefaultArtSize)
                           .toInt());
}

void ConversionSettings::setArtSize(const ServerConnectInfo& device, int pixels) {
    QSettings().setValue(group(device) + QLatin1String("artsize"), pixels);
}

qint64 ConversionSettings::cacheBytes() {
    const qint64 stored = QSettings()
                              .value(QStringLiteral("convertedcachebytes"),
                                     ConvertedCache::kDefaultMaxBytes)
                              .toLongLong();
    // Zero, negative or non-numeric values, which toLongLong turns into 0, fall back to the
    // default limit.
    return stored > 0 ? stored : ConvertedCache::kDefaultMaxBytes;
}
