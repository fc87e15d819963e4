/*
 * Reads PLS text line by line, remembering whether the current section is [playlist], and gathers
 * FileN and TitleN values into a map keyed by N. Entries therefore come out sorted by number,
 * whatever order they were written in. At the end, numbers that never got a FileN are dropped, and
 * each kept file is resolved against baseFolder through LibraryLocation.
 */
#include "library/PlsPlaylist.h"

#include <map>

#include "library/LibraryLocation.h"
#include "library/PlaylistText.h"

namespace {

// file is optional so that an entry made only by a TitleN can be told apart from one whose FileN
// value is empty; title stays empty when no TitleN came.
struct Entry {
    std::optional<QString> file;
    QString title;
};

// N of a key that is prefix followed by decimal digits, in any case; absent otherwise.
std::optional<qulonglong> numberOf(const QString& key, QLatin1String prefix) {
    // A key equal to the bare prefix, such as "File", has no number.
    if (!key.startsWith(prefix, Qt::CaseInsensitive) || key.size() == prefix.size()) {
        return std::nullopt;
    }
    const QString digits = key.mid(prefix.size());
    // Checked by hand so that only a run of ASCII digits counts: "File12" gives 12, "File1a" gives
    // nothing.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    // Digits that do not fit in 64 bits leave ok false, so the key is ignored.
    const qulonglong number = digits.toULongLong(&ok);
    return ok ? std::optional<qulonglong>(number) : std::nullopt;
}

}  // namespace

std::optional<std::vector<LibraryItem>> PlsPlaylist::parse(const QByteArray& bytes,
                                                           const QString& baseFolder,
                                                           QString& error) {
    // std::map keeps entries ordered by N, so File2 written before File1 still comes second;
    // entries[n] creates an empty Entry on first use.
    std::map<qulonglong, Entry> entries;
    bool inPlaylist = false;
    bool sawPlaylist = false;
    for (const QString& written : PlaylistText::lines(bytes)) {
        const QString line = written.trimmed();
        // "[ Playlist ]" counts because the name is trimmed and compared without case; a line like
        // "[playlist" with no ']' gives end < 0 and ends the section.
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            inPlaylist =
                end > 0 && line.mid(1, end - 1)
                                   .trimmed()
                                   .compare(QLatin1String("playlist"), Qt::CaseInsensitive) == 0;
            // Once set it stays set, so an empty [playlist] section gives an empty list rather
            // than an error.
            sawPlaylist = sawPlaylist || inPlaylist;
            continue;
        }
        if (!inPlaylist) continue;
        const auto keyValue = PlaylistText::keyValue(line);
        if (!keyValue) continue;
        const auto& [key, value] = *keyValue;
        // A second FileN with the same N overwrites the first; LengthN and every other key fall
        // through both branches.
        if (const auto n = numberOf(key, QLatin1String("file"))) {
            entries[*n].file = value;
        } else if (const auto n = numberOf(key, QLatin1String("title"))) {
            entries[*n].title = value;
        }
    }
    if (!sawPlaylist) {
        error = QStringLiteral("not a PLS playlist (no [playlist] section)");
        return std::nullopt;
    }
    std::vector<LibraryItem> items;
    for (auto& [number, entry] : entries) {
        // A TitleN with no FileN of its number makes no item.
        if (!entry.file) continue;
        LibraryItem item;
        item.location = LibraryLocation::localEntry(*entry.file, baseFolder);
        item.title = std::move(entry.title);
        items.push_back(std::move(item));
    }
    return items;
}
