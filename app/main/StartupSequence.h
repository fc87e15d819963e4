// The dialogs of start-up, one at a time and in order: the crash report offer (when the last run
// ended abnormally), the question for a music library (when none could be read: the library comes
// before the device, whose dialog would otherwise cover the notice that no library was found),
// then the connection dialog. Nothing opens in the browser, and update news is no dialog: it shows
// as a bar in the main window. Plain data; main thread.
#pragma once

#include <QRect>

class StartupSequence {
  public:
    enum class Step { CrashOffer, Library, Connection, Done };

    explicit StartupSequence(bool crashed = false, bool libraryMissing = false);

    // The step to take now.
    Step current() const { return step; }
    // Moves past the current step once its dialog has ended and returns the next one.
    Step advance();

    // Where a dialog of that size goes so that it is centred on the main window's frame,
    // moved inside the screen's available area when it would stick out.
    static QRect centred(const QRect& mainWindow, const QSize& dialog, const QRect& screen);

  private:
    bool libraryMissing;
    Step step;
};
