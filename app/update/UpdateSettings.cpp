/*
 * Reads and writes the update choices through a default QSettings. The getters also require
 * builtIn, so a build without update checks reports no check and no statistics, whatever is
 * stored.
 */
#include "update/UpdateSettings.h"

#include <QSettings>

#include "BuildConfig.h"

namespace {

const char* const kCheckKey = "checkforupdates";
const char* const kStatisticsKey = "sendstatistics";
const char* const kIdKey = "uuid_quillory";

}  // namespace

bool UpdateSettings::builtIn() {
    return QUILLORY_UPDATE_CHECK != 0;
}

bool UpdateSettings::checkAtStart() {
    // An absent key reads as true, so checking is on until the user turns it off.
    return builtIn() && QSettings().value(QLatin1String(kCheckKey), true).toBool();
}

void UpdateSettings::setCheckAtStart(bool check) {
    QSettings().setValue(QLatin1String(kCheckKey), check);
}

std::optional<bool> UpdateSettings::statisticsAnswer() {
    const QVariant answer = QSettings().value(QLatin1String(kStatisticsKey));
    // An absent key stays absent instead of reading as false, so callers can tell "never asked"
    // from "no".
    if (!answer.isValid()) return std::nullopt;
    return answer.toBool();
}

bool UpdateSettings::sendStatistics() {
    return builtIn() && statisticsAnswer().value_or(false);
}

void UpdateSettings::setSendStatistics(bool send) {
    QSettings settings;
    settings.setValue(QLatin1String(kStatisticsKey), send);
    if (!send) settings.remove(QLatin1String(kIdKey));
}
