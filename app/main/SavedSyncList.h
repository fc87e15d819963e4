// The sync list as the program keeps it between runs, in its settings under "synclist": written
// on every edit, read at start. Any thread (each call uses a QSettings of its own).
#pragma once

#include <QStringList>

class SavedSyncList {
  public:
    // The list saved last, in its order; empty when none was saved. Never throws.
    static QStringList load();
    // Replaces the saved list with names, in their order (an empty list is saved as such).
    // Never throws.
    static void save(const QStringList& names);

    // The settings key. Earlier versions wrote the list there only when Sync was pressed;
    // their settings files are read as they are.
    static constexpr const char* kKey = "synclist";
};
