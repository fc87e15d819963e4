/*
 * Copies text character by character, so ESC, for instance, becomes the four characters \x1b;
 * every other character passes unchanged.
 */
#include "TerminalText.h"

QString TerminalText::printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control && character != QLatin1Char('\n') &&
            character != QLatin1Char('\t')) {
            shown += QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += character;
        }
    }
    return shown;
}
