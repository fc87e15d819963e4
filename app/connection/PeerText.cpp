#include "connection/PeerText.h"

namespace {

bool reorders(char16_t unit) {
    return (unit >= u'\u202A' && unit <= u'\u202E') || (unit >= u'\u2066' && unit <= u'\u2069') ||
           unit == u'\u200E' || unit == u'\u200F' || unit == u'\u061C';
}

}  // namespace

QString PeerText::shown(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    // Every character dropped lies in the Basic Multilingual Plane, so no surrogate is split.
    for (const QChar unit : name) {
        if (unit.category() != QChar::Other_Control && !reorders(unit.unicode())) kept += unit;
    }
    return kept;
}
