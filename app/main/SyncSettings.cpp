/*
 * Reads the two sync choices from the program's settings; each read first carries a stored
 * "fastsync" over, so fastsync off becomes pipelining off and resend art on.
 */
#include "main/SyncSettings.h"

#include <QSettings>

void SyncSettings::carryOver() {
    QSettings settings;
    if (!settings.contains(QLatin1String(kOldFastSyncKey))) return;
    // If either new key is already stored, it wins and fastsync is only removed.
    if (!settings.contains(QLatin1String(kPipeliningKey)) &&
        !settings.contains(QLatin1String(kResendArtKey))) {
        const bool fast = settings.value(QLatin1String(kOldFastSyncKey)).toBool();
        settings.setValue(QLatin1String(kPipeliningKey), fast);
        settings.setValue(QLatin1String(kResendArtKey), !fast);
    }
    // Removed either way, so the carry-over happens at most once.
    settings.remove(QLatin1String(kOldFastSyncKey));
}

bool SyncSettings::pipelining() {
    carryOver();
    return QSettings().value(QLatin1String(kPipeliningKey), true).toBool();
}

bool SyncSettings::resendArt() {
    carryOver();
    return QSettings().value(QLatin1String(kResendArtKey), false).toBool();
}
