#include "main/SyncOutcome.h"

std::optional<SyncOutcome::Sheet> SyncOutcome::sheetFor(const SyncResult& result) {
    if (result.result == QLatin1String("success")) {
        return Sheet{QStringLiteral("Finished"),
                     QStringLiteral("Sync is complete..\n") + result.summaryLine(),
                     QStringLiteral("OK"),
                     QString(),
                     QStringLiteral("success"),
                     1};
    }
    // Refusals that protect the device say so in plain words, with what to do; Retry is for
    // after the drive is back or the other sync has ended.
    if (result.type() == QLatin1String("error_missing")) {
        return Sheet{QStringLiteral("The music files are missing"),
                     result.message() +
                         QStringLiteral(".\nConnect the music drive, or choose where the music is with "
                                        "File > Choose Music Folder, then sync again. Nothing on "
                                        "the device was changed."),
                     QStringLiteral("OK"), QStringLiteral("Retry"), result.type(), 1};
    }
    if (result.type() == QLatin1String("error_busy")) {
        return Sheet{QStringLiteral("Another sync to this device is running"),
                     QStringLiteral("Wait for it to finish (in this window or quillory-sync), "
                                    "then sync again. Nothing on the device was changed."),
                     QStringLiteral("OK"), QStringLiteral("Retry"), result.type(), 1};
    }
    if (result.result == QLatin1String("exception")) {
        return Sheet{result.type(),           result.message(), QStringLiteral("OK"),
                     QStringLiteral("Retry"), result.type(),    1};
    }
    return std::nullopt;
}

SyncOutcome::Sheet SyncOutcome::sheetFor(const LibraryGuard::Decision& decision,
                                         const LibraryGuard::Reading& reading) {
    if (decision.verdict == LibraryGuard::Verdict::Confirm) {
        return Sheet{
            LibraryGuard::confirmationTitle(), LibraryGuard::confirmationText(decision.missing),
            QStringLiteral("Continue"),        QStringLiteral("Cancel"),
            QStringLiteral("confirm"),         0};
    }
    return Sheet{LibraryGuard::refusalTitle(), LibraryGuard::refusalText(reading),
                 QStringLiteral("OK"),         QString(),
                 QStringLiteral("refused"),    1};
}

SyncOutcome::Sheet SyncOutcome::resendAllSheet() {
    return Sheet{
        QStringLiteral("Send everything again?"),
        QStringLiteral("The next sync forgets which tracks the device is listed as holding and "
                       "sends every track of the sync list and its album art again. Use it when "
                       "music was removed from a device that cannot be asked which files it holds "
                       "(device apps below protocol 2.0). Tracks no playlist wants any more stay "
                       "on the device."),
        QStringLiteral("Send Everything"),
        QStringLiteral("Cancel"),
        QStringLiteral("resend"),
        0};
}

SyncOutcome::Next SyncOutcome::afterSheet(const QString& context, int returnCode) {
    if (context == QLatin1String("success") || context == QLatin1String("refused")) {
        return Next::Nothing;
    }
    if (context == QLatin1String("confirm")) {
        return returnCode == 1 ? Next::SyncConfirmed : Next::Nothing;
    }
    if (returnCode == 1 && context == QLatin1String("error_connect")) return Next::Reconnect;
    if (returnCode == 0) return Next::Retry;
    return Next::Nothing;
}
