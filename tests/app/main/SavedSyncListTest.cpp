// The sync list kept between runs.
#include "main/SavedSyncList.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

// Each save must read back exactly: non-ASCII letters, commas, quotes, ampersands and angle
// brackets kept, the user's order kept, and the empty list read back as empty.
TEST(SavedSyncListTest, KeepsTheListAsSaved) {
    QSettings().clear();
    EXPECT_TRUE(SavedSyncList::load().isEmpty());
    const QStringList cases[] = {
        {QStringLiteral("Rock")},
        {QStringLiteral("Café Nights"), QStringLiteral("Focus: Deep Work"),
         QStringLiteral("a, b; \"c\" & <d>"), QStringLiteral("Morning Mix")},
        // The order is the user's, not sorted.
        {QStringLiteral("Zed"), QStringLiteral("Alpha")},
        {},
    };
    for (const QStringList& names : cases) {
        SavedSyncList::save(names);
        EXPECT_EQ(SavedSyncList::load(), names) << names.join(QLatin1Char('|')).toStdString();
    }
}

// A value stored by earlier versions under the plain key "synclist" is loaded as it is. save()
// writes to that same key, so old and new code read one value.
TEST(SavedSyncListTest, ReadsTheListEarlierVersionsSavedOnSync) {
    QSettings().clear();
    const QStringList earlier{QStringLiteral("Jazz"), QStringLiteral("Mix")};
    QSettings().setValue(QStringLiteral("synclist"), earlier);
    EXPECT_EQ(SavedSyncList::load(), earlier);
    // And writes where they read.
    SavedSyncList::save({QStringLiteral("Rock")});
    EXPECT_EQ(QSettings().value(QStringLiteral("synclist")).toStringList(),
              QStringList{QStringLiteral("Rock")});
}

}  // namespace
