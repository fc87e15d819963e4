// A name a device gives itself (its announcement's product, its reply's device name and sync
// location) as it may be shown: without control characters, which break lines and drive
// terminals, and without the marks that reorder text, with which "gnp.exe" reads "exe.png".
// Any thread.
#pragma once

#include <QString>

class PeerText {
  public:
    // The name without C0 and C1 control characters and without bidirectional embeddings,
    // overrides, isolates and marks (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C).
    static QString shown(const QString& name);
};
