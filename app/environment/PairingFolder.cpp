#include "environment/PairingFolder.h"

#include <QStandardPaths>

QString PairingFolder::path() {
    // Not the cache folder: a cleaned cache must not unpair every device.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillory/pairings");
}
