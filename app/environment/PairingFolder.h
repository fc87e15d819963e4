// Where this user's pairings with devices are kept: "Quillory/pairings" in the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share). The engine makes it (mode 0700) at the first
// pairing and keeps one file (0600) per device there; deleting a file forgets that pairing.
// Any thread.
#pragma once

#include <QString>

class PairingFolder {
  public:
    static QString path();
};
