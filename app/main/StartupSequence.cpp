#include "main/StartupSequence.h"

#include <algorithm>

// It starts at the first step that applies: the crash offer, else the library question, else the
// connection.
StartupSequence::StartupSequence(bool crashed, bool libraryMissing)
    : libraryMissing(libraryMissing),
      step(crashed          ? Step::CrashOffer
           : libraryMissing ? Step::Library
                            : Step::Connection) {}

StartupSequence::Step StartupSequence::advance() {
    switch (step) {
        case Step::CrashOffer:
            // libraryMissing is kept for this step alone, so the library question still follows
            // the crash offer when needed.
            step = libraryMissing ? Step::Library : Step::Connection;
            break;
        case Step::Library:
            step = Step::Connection;
            break;
        case Step::Connection:
        // Done stays Done, so further calls to advance() are harmless.
        case Step::Done:
            step = Step::Done;
            break;
    }
    return step;
}

QRect StartupSequence::centred(const QRect& mainWindow, const QSize& dialog, const QRect& screen) {
    QRect placed(QPoint(0, 0), dialog);
    placed.moveCenter(mainWindow.center());
    if (screen.isValid()) {
        // QRect's right() is left() plus width minus 1, hence the +1; on a 0..1919 screen a
        // 400-wide dialog lands at 1520 at most. The max pins a dialog wider than the screen to
        // its left edge.
        placed.moveLeft(std::clamp(placed.left(), screen.left(),
                                   std::max(screen.left(), screen.right() - placed.width() + 1)));
        placed.moveTop(std::clamp(placed.top(), screen.top(),
                                  std::max(screen.top(), screen.bottom() - placed.height() + 1)));
    }
    return placed;
}
