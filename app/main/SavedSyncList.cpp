/*
 * Keeps the sync list under kKey, using a separate QSettings for each call.
 */
#include "main/SavedSyncList.h"

#include <QSettings>

QStringList SavedSyncList::load() {
    return QSettings().value(QLatin1String(kKey)).toStringList();
}

void SavedSyncList::save(const QStringList& names) {
    QSettings().setValue(QLatin1String(kKey), names);
}
