/*
 * Turns one attempt at opening the library into a Reading, then decides from it whether a sync may
 * start and what the window says. readingOf() captures the outcome once. beforeSync() and
 * beforeSyncOfAll() give the verdict. notice(), refusalText() and confirmationText() give the
 * words, so the decision and its message come from the same Reading.
 */
#include "main/LibraryGuard.h"

#include <QFileInfo>

#include "library/MusicLibrary.h"
#include "library/MusicProvider.h"

LibraryGuard::Reading LibraryGuard::readingOf(const QString& path, const MusicLibrary* library,
                                              const QString& error) {
    Reading reading;
    reading.path = path;
    reading.opened = library != nullptr;
    reading.names = MusicProvider::getPlaylistNames(library);
    reading.kind = library != nullptr ? library->kind() : QString();
    // The error is kept only when the library failed, so an opened reading never carries a reason.
    reading.error = library != nullptr ? QString() : error;
    if (library != nullptr) reading.unreadable = library->unreadable();
    return reading;
}

QStringList LibraryGuard::missingNames(const QStringList& syncList, const QStringList& names) {
    QStringList missing;
    for (const QString& name : syncList) {
        // Both lookups are linear, and a duplicate sync-list name yields one entry: syncList [A,
        // B, A] against names [B] gives [A].
        if (!names.contains(name) && !missing.contains(name)) missing << name;
    }
    return missing;
}

LibraryGuard::Decision LibraryGuard::beforeSync(const Reading& reading, const QStringList& syncList,
                                                const QStringList& confirmed) {
    if (!reading.opened) return {Verdict::Refuse, {}};
    const QStringList missing = missingNames(syncList, reading.names);
    for (const QString& name : missing) {
        // One unconfirmed name is enough to ask, and the question then lists every missing name,
        // confirmed or not. With missing [A, B] and confirmed [A] the verdict is Confirm with [A,
        // B]; with confirmed [A, B] it is Go, still carrying both.
        if (!confirmed.contains(name)) return {Verdict::Confirm, missing};
    }
    return {Verdict::Go, missing};
}

LibraryGuard::Decision LibraryGuard::beforeSyncOfAll(const Reading& reading) {
    // Unlike beforeSync(), this also refuses an opened library with no playlists.
    if (!reading.opened || reading.names.isEmpty()) return {Verdict::Refuse, {}};
    return {Verdict::Go, {}};
}

QString LibraryGuard::notice(const Reading& reading) {
    // An opened library with left-out files is the only opened case that has a notice.
    if (reading.opened && !reading.unreadable.isEmpty()) {
        return QStringLiteral("Some playlist files cannot be read and are left out:\n") +
               reading.unreadable.join(QLatin1Char('\n'));
    }
    if (reading.opened) return {};
    if (reading.path.isEmpty()) {
        return QStringLiteral(
            "No music library was found. Choose one with File > Choose Music Library File... "
            "(or File > Choose Library Folder...).");
    }
    // An error for a path that still exists means the file is there but unreadable; with no error,
    // or nothing at the path, the library is treated as missing or on an unplugged drive.
    if (!reading.error.isEmpty() && QFileInfo::exists(reading.path)) {
        return QStringLiteral(
                   "The music library %1 cannot be read (%2). Choose another with File > Choose "
                   "Music Library File... (or File > Choose Library Folder...).")
            .arg(reading.path, reading.error);
    }
    return QStringLiteral(
               "The music library %1 cannot be read: it is missing, moved or on a drive that is "
               "not plugged in. Plug the drive in, or choose the library with File > Choose Music "
               "Library File... (or File > Choose Library Folder...).")
        .arg(reading.path);
}

QString LibraryGuard::inUse(const Reading& reading) {
    if (!reading.opened) return {};
    return QStringLiteral("Library: %1, %2").arg(reading.kind, reading.path);
}

QString LibraryGuard::refusalText(const Reading& reading) {
    // The added sentence tells the user that the refusal came before any change to the device.
    return notice(reading) + QStringLiteral("\n\nNothing was synced: the device was not touched.");
}

QString LibraryGuard::confirmationText(const QStringList& missing) {
    QStringList quoted;
    for (const QString& name : missing) quoted << QStringLiteral("\"%1\"").arg(name);
    return QStringLiteral(
               "These playlists of the sync list are no longer in the music library: %1.\n\n"
               "Syncing now removes their tracks from the device (unless another playlist "
               "wants them). Continue?")
        .arg(quoted.join(QStringLiteral(", ")));
}
