/*
 * Shows progress on one stream: on a terminal each report redraws a single bar line in place, with
 * finish ending it; elsewhere each report is its own flushed line. drawn keeps finish from adding
 * a stray line break.
 */
#include "TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "TerminalText.h"

TerminalProgress::TerminalProgress(FILE* out) : out(out), terminal(isatty(fileno(out)) == 1) {}

QString TerminalProgress::barLine(int percent, const QString& message, int width) {
    constexpr int kBar = 24;
    // Of 24 cells, 50% fills 12 with # and the rest with dots.
    const int filled = std::clamp(percent, 0, 100) * kBar / 100;
    QString line = QStringLiteral("[%1%2] %3%  ")
                       .arg(QString(filled, QLatin1Char('#')), QString(kBar - filled, QLatin1Char('.')))
                       .arg(percent, 3);
    // The prefix takes 33 columns, so at width 80 a message over 46 keeps 45 characters and an
    // ellipsis.
    const int room = std::max(0, width - static_cast<int>(line.size()) - 1);
    line += message.size() > room ? message.left(std::max(0, room - 1)) + QChar(0x2026) : message;
    return line;
}

void TerminalProgress::report(int percent, const QString& text) {
    const QString message = TerminalText::printable(text);
    if (!terminal) {
        std::fprintf(out, "%3d%% %s\n", percent, message.toUtf8().constData());
        std::fflush(out);
        return;
    }
    winsize size{};
    const int width = ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // \r back to the start, then clear to the end of the line.
    std::fprintf(out, "\r%s\033[K", barLine(percent, message, width).toUtf8().constData());
    std::fflush(out);
    drawn = true;
}

void TerminalProgress::finish() {
    if (drawn) std::fputc('\n', out);
    drawn = false;
}
