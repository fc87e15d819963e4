/*
 * Builds the sheets the main window shows around a sync and turns a dismissed sheet's return code
 * into the window's next action. Each builder fills every field of a Sheet in declaration order:
 * title, text, default and alternate buttons, context, dismiss code, error kind and third button.
 * sheetFor(SyncResult) chooses among a finished, a cancelled and a failed sync. afterSheet reads
 * back only the sheet's context, alternate button and error kind, so it must be given the sheet as
 * it was built. Sheets that ask before starting something use dismiss code 0, so Escape counts as
 * the button that starts nothing.
 */
#include "main/SyncOutcome.h"

namespace {

// A clause as a sentence of its own: a leading capital and a full stop.
QString sentence(const QString& clause) {
    // Capitalises the first character and adds a full stop unless the clause already ends in '.',
    // '?' or '!'; for example "check the Wi-Fi" becomes "Check the Wi-Fi.".
    QString text = clause;
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('?')) &&
        !text.endsWith(QLatin1Char('!'))) {
        text += QLatin1Char('.');
    }
    return text;
}

}  // namespace

SyncOutcome::Sheet SyncOutcome::sheetFor(const SyncResult& result) {
    if (result.succeeded()) {
        // summaryLine ends in its own full stop, so nothing is added after it.
        QString text = QStringLiteral("Sync is complete.\n") + result.summaryLine();
        if (!result.unconverted.isEmpty()) {
            // The first few say what went wrong; the log names them all.
            constexpr qsizetype kShown = 5;
            // The count is worded for one or many: 1 gives "1 track could not be converted…", 7
            // gives "7 tracks could not be converted…".
            text += QStringLiteral("\n%1 could not be converted and will be tried again next "
                                   "sync:")
                        .arg(result.unconverted.size() == 1
                                 ? QStringLiteral("1 track")
                                 : QStringLiteral("%1 tracks").arg(result.unconverted.size()));
            // mid(0, kShown) yields the whole list when it holds five or fewer reasons.
            for (const QString& why : result.unconverted.mid(0, kShown)) {
                text += QStringLiteral("\n") + why;
            }
            // For example, 7 reasons show the first five, then "and 2 more.".
            if (result.unconverted.size() > kShown) {
                text += QStringLiteral("\nand %1 more.").arg(result.unconverted.size() - kShown);
            }
        }
        // OK only, with no error kind, so afterSheet gives Nothing for this sheet.
        return {QStringLiteral("Finished"),
                text,
                QStringLiteral("OK"),
                QString(),
                Context::Finished,
                1,
                std::nullopt,
                QString()};
    }
    // A result that did not succeed always holds an error, because succeeded() is !error.
    const SyncError& error = *result.error;
    if (result.cancelled()) {
        // The user's own choice: no error to explain and nothing to retry.
        return {error.title(),
                QStringLiteral("Done before it stopped: ") + result.summaryLine() +
                    QStringLiteral("\nThe next sync sends what is missing."),
                QStringLiteral("OK"),
                QString(),
                Context::Stopped,
                1,
                std::nullopt,
                QString()};
    }
    // The engine's message says what happened, in the engine's or the device's own words, kept
    // as they are; the explanation says what to do about it.
    QString text = error.message.trimmed();
    // The line break is added only after a message, so an empty message leaves no blank first
    // line.
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += sentence(error.explanation());
    // Retry becomes the alternate button (code 0) only where retryHelps(); the error kind is kept
    // so that afterSheet can tell a failure to connect.
    return {error.title(),        text,
            QStringLiteral("OK"), error.retryHelps() ? QStringLiteral("Retry") : QString(),
            Context::Failed,      1,
            error.kind,           QString()};
}

SyncOutcome::Sheet SyncOutcome::sheetFor(const LibraryGuard::Decision& decision,
                                         const LibraryGuard::Reading& reading) {
    // Confirm asks the question, with Escape meaning Cancel; every other verdict gets the refusal,
    // which has OK only.
    if (decision.verdict == LibraryGuard::Verdict::Confirm) {
        return {LibraryGuard::confirmationTitle(),
                LibraryGuard::confirmationText(decision.missing),
                QStringLiteral("Continue"),
                QStringLiteral("Cancel"),
                Context::ConfirmMissing,
                0,
                std::nullopt,
                QString()};
    }
    return {LibraryGuard::refusalTitle(),
            LibraryGuard::refusalText(reading),
            QStringLiteral("OK"),
            QString(),
            Context::LibraryRefused,
            1,
            std::nullopt,
            QString()};
}

SyncOutcome::Sheet SyncOutcome::resendAllSheet() {
    return {QStringLiteral("Send everything again?"),
            QStringLiteral(
                "The next sync forgets which tracks the device is listed as holding and sends "
                "every track of the sync list and its album art again. Use it when music was "
                "removed from a device that cannot be asked which files it holds (device apps "
                "below protocol 2.0). Tracks no playlist wants any more stay on the device."),
            QStringLiteral("Send Everything"),
            QStringLiteral("Cancel"),
            Context::ResendAll,
            0,
            std::nullopt,
            QString()};
}

SyncOutcome::Sheet SyncOutcome::chooseLibrarySheet(const LibraryGuard::Reading& reading) {
    // The title depends on whether any library path was found; the third button returns code 2.
    return {reading.path.isEmpty() ? QStringLiteral("No music library was found")
                                   : QStringLiteral("The music library cannot be read"),
            LibraryGuard::notice(reading) +
                QStringLiteral("\n\nChoose the library now, before connecting the device: a "
                               "player's library file (Library.xml, a Clementine database) or a "
                               "folder of playlist files (or Rhythmbox's folder)."),
            QStringLiteral("Choose &File..."),
            QStringLiteral("&Not Now"),
            Context::ChooseLibrary,
            0,
            std::nullopt,
            QStringLiteral("Choose F&older...")};
}

SyncOutcome::Sheet SyncOutcome::noRoomSheet(const DeviceSpace& space) {
    return {QStringLiteral("Not enough room on the device"),
            space.warning(),
            QStringLiteral("Continue"),
            QStringLiteral("Cancel"),
            Context::NoRoom,
            0,
            std::nullopt,
            QString()};
}

SyncOutcome::Sheet SyncOutcome::rateAppSheet() {
    return {QStringLiteral("Thanks"),
            QStringLiteral("If you like this app, would you please take a few seconds to rate "
                           "our app on Google play ?"),
            QStringLiteral("Sure"),
            QStringLiteral("No Thanks"),
            Context::RateApp,
            0,
            std::nullopt,
            QString()};
}

SyncOutcome::Next SyncOutcome::afterSheet(const Sheet& sheet, int returnCode) {
    switch (sheet.context) {
        case Context::ConfirmMissing:
            return returnCode == 1 ? Next::SyncConfirmed : Next::Nothing;
        case Context::Failed:
            // Code 0 counts as Retry only when a Retry button was shown, since a Failed sheet's
            // Escape returns 1.
            if (returnCode == 0 && !sheet.alternateButton.isEmpty()) return Next::Retry;
            // OK after a failure to connect reconnects; OK after any other failure does nothing.
            if (returnCode == 1 && sheet.error == media::ErrorKind::Connect) {
                return Next::Reconnect;
            }
            return Next::Nothing;
        case Context::Finished:
        case Context::Stopped:
        case Context::LibraryRefused:
        case Context::ResendAll:
        case Context::RateApp:
        case Context::ChooseLibrary:
        case Context::NoRoom:
            // The other contexts return Nothing from here.
            break;
    }
    return Next::Nothing;
}
