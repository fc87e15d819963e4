/*
 * Checks SyncListEditor, which holds a list of playlist names and edits it by rows of the library
 * list. Adding keeps names already held in their place, ignores rows out of range, and keeps names
 * the library no longer has. isInSyncList() answers by name, so every library row with a held name
 * counts as in. archive() and unarchive() turn a set of rows into a stored form and back, in
 * ascending order.
 */
#include "main/SyncListEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Row 3 repeats row 1, to test names held twice.
const QStringList kLibrary{QStringLiteral("Rock"), QStringLiteral("Jazz"), QStringLiteral("Mix"),
                           QStringLiteral("Jazz")};

TEST(SyncListEditorTest, Edits) {
    const struct {
        const char* what;
        QStringList start;
        std::function<void(SyncListEditor&)> edit;
        QStringList end;
    } cases[] = {
        {"a held name stays once, in its old place",
         {QStringLiteral("Mix"), QStringLiteral("Rock")},
         [](SyncListEditor& e) {
             // Rows 2, 1 and 0 are Mix, Jazz and Rock. Mix and Rock are already held, so only Jazz
             // is appended.
             e.addIndexesToSyncList({2, 1, 0});
         },
         {QStringLiteral("Mix"), QStringLiteral("Rock"), QStringLiteral("Jazz")}},
        {"rows that do not exist are ignored",
         {},
         [](SyncListEditor& e) {
             // Only row 1 is in range: -1 and 9 are skipped without error.
             e.addIndexesToSyncList({-1, 9, 1});
         },
         {QStringLiteral("Jazz")}},
        {"add all discards the old order and keeps duplicates",
         {QStringLiteral("Mix")},
         [](SyncListEditor& e) { e.addAll(); },
         kLibrary},
        {"remove by rows",
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
         [](SyncListEditor& e) {
             // These rows index the sync list, not the library: 0 and 2 drop A and C, and 7 is
             // ignored.
             e.removeIndexesFromSyncList({0, 2, 7});
         },
         {QStringLiteral("B")}},
        {"remove all", {QStringLiteral("A")}, [](SyncListEditor& e) { e.removeAll(); }, {}},
        {"a saved name the library lost stays",
         {QStringLiteral("Gone")},
         [](SyncListEditor& e) { e.addIndexesToSyncList({0}); },
         {QStringLiteral("Gone"), QStringLiteral("Rock")}},
    };
    for (const auto& c : cases) {
        SyncListEditor editor(kLibrary, c.start);
        c.edit(editor);
        EXPECT_EQ(editor.syncPlaylist(), c.end) << c.what;
    }
    // Rows archived as 3, 1 come back sorted as 1, 3.
    EXPECT_EQ(SyncListEditor::unarchive(SyncListEditor::archive({3, 1})), (QList<int>{1, 3}));
}

TEST(SyncListEditorTest, TellsWhichLibraryRowsAreInTheSyncList) {
    SyncListEditor editor(kLibrary, {QStringLiteral("Jazz"), QStringLiteral("Gone")});
    // Rows of the library: both rows of a name held twice are in; rows out of range are not.
    const struct {
        int row;
        bool in;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {-1, false}, {4, false}};
    // Rows 1 and 3 both name Jazz, so both are in. "Gone" matches no row.
    for (const auto& c : cases) EXPECT_EQ(editor.isInSyncList(c.row), c.in) << c.row;
    editor.removeAll();
    EXPECT_FALSE(editor.isInSyncList(1));
    editor.addIndexesToSyncList({2});
    EXPECT_TRUE(editor.isInSyncList(2));
    // Input that cannot be read back gives an empty list rather than an error.
    EXPECT_TRUE(SyncListEditor::unarchive("garbage").isEmpty());
}

}  // namespace
