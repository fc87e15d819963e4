// Text bound for a terminal that may carry outside text: a device's replies and error reasons,
// the names of files. Control characters in it would move the cursor, clear the screen or
// retitle the window, so they are written out instead. Any thread.
#pragma once

#include <QString>

class TerminalText {
  public:
    // text with each control character (C0, DEL, C1) but the line feed and the tab written as
    // \xNN.
    static QString printable(const QString& text);
};
