/*
 * Builds a library of static playlists from a Rhythmbox data folder. load reads rhythmdb.xml,
 * which must exist, and playlists.xml, which may be missing, then hands the bytes to parse. parse
 * checks each document's root element and indexes the database's song entries by their location
 * text. It then walks each static playlist's locations, filling in title, artist and album from
 * the matching song when there is one. folderOf decides whether a path is such a folder or one of
 * its two files, and gives the folder.
 */
#include "library/RhythmboxLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <cstring>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>

#include "library/LibraryLocation.h"

namespace {

// Names of the two files inside the folder, shared by load, the error messages of parse and
// folderOf.
const QLatin1String kDatabase("rhythmdb.xml");
const QLatin1String kPlaylists("playlists.xml");

// Parses one of the two files into document; false, with the reason naming the file, when it is
// not well-formed or its root element is not root.
bool parseFile(pugi::xml_document& document, const QByteArray& bytes, const QString& file,
               const char* root, QString& error) {
    // On failure parsed.offset is the byte where parsing stopped, reported in the message.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!parsed) {
        error = QStringLiteral("%1: %2 at byte %3")
                    .arg(file, QString::fromUtf8(parsed.description()))
                    .arg(parsed.offset);
        return false;
    }
    // A document with no element gives an empty name, which also fails this check.
    if (std::strcmp(document.document_element().name(), root) != 0) {
        error = QStringLiteral("%1: not Rhythmbox's (no <%2> root element)")
                    .arg(file, QLatin1String(root));
        return false;
    }
    return true;
}

// A missing child gives an empty string rather than failing.
QString textOf(const pugi::xml_node& entry, const char* name) {
    return QString::fromUtf8(entry.child(name).text().get());
}

}  // namespace

std::unique_ptr<RhythmboxLibrary> RhythmboxLibrary::load(const QString& folder, QString& error) {
    const QDir dir(folder);
    QFile database(dir.filePath(kDatabase));
    if (!database.open(QIODevice::ReadOnly)) {
        error = database.fileName() + QStringLiteral(": ") + database.errorString();
        return nullptr;
    }
    std::optional<QByteArray> playlists;
    QFile lists(dir.filePath(kPlaylists));
    // A missing playlists.xml leaves playlists absent and is no error; one that exists but cannot
    // be opened fails the whole load.
    if (lists.exists()) {
        if (!lists.open(QIODevice::ReadOnly)) {
            error = lists.fileName() + QStringLiteral(": ") + lists.errorString();
            return nullptr;
        }
        playlists = lists.readAll();
    }
    // The folder is made absolute here, so parse resolves locations against an absolute path.
    return parse(database.readAll(), playlists, dir.absolutePath(), error);
}

std::unique_ptr<RhythmboxLibrary> RhythmboxLibrary::parse(
    const QByteArray& rhythmdb, const std::optional<QByteArray>& playlists, const QString& folder,
    QString& error) {
    const QDir dir(folder);
    pugi::xml_document database;
    if (!parseFile(database, rhythmdb, dir.filePath(kDatabase), "rhythmdb", error)) return nullptr;
    pugi::xml_document lists;
    // When there is no playlists file, lists stays an empty document and the playlist loop below
    // finds nothing, giving a library with no playlists.
    if (playlists &&
        !parseFile(lists, *playlists, dir.filePath(kPlaylists), "rhythmdb-playlists", error)) {
        return nullptr;
    }

    // Keyed by the location as written: Rhythmbox writes a playlist's locations from its
    // entries, and looks them up by the same text.
    std::unordered_map<std::string_view, pugi::xml_node> songs;
    // The string_view keys point into database's own memory, so songs must not outlive database;
    // both end with this function.
    for (const pugi::xml_node entry : database.document_element().children("entry")) {
        // Entries of any type other than song are left out of the index.
        if (std::strcmp(entry.attribute("type").value(), "song") != 0) continue;
        const std::string_view location = entry.child("location").text().get();
        // emplace keeps the first entry when two songs share a location text.
        if (!location.empty()) songs.emplace(location, entry);
    }

    auto library = std::unique_ptr<RhythmboxLibrary>(new RhythmboxLibrary);
    library->folder = folder;
    for (const pugi::xml_node list : lists.document_element().children("playlist")) {
        // Playlists of any type other than static are skipped.
        if (std::strcmp(list.attribute("type").value(), "static") != 0) continue;
        LibraryPlaylist playlist;
        playlist.name = QString::fromUtf8(list.attribute("name").value());
        for (const pugi::xml_node ref : list.children("location")) {
            const char* location = ref.text().get();
            LibraryItem item;
            // The item is kept even when no song matches its location; its title, artist and album
            // then stay empty.
            item.location = LibraryLocation::localUrl(QString::fromUtf8(location), folder);
            const auto song = songs.find(location);
            if (song != songs.end()) {
                item.title = textOf(song->second, "title");
                item.artist = textOf(song->second, "artist");
                item.album = textOf(song->second, "album");
            }
            playlist.items.push_back(std::move(item));
        }
        library->playlists.push_back(std::move(playlist));
    }
    return library;
}

// A folder counts only when rhythmdb.xml is inside it; a playlists.xml alone is not enough.
std::optional<QString> RhythmboxLibrary::folderOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        if (!QFileInfo::exists(QDir(path).filePath(kDatabase))) return std::nullopt;
        return info.absoluteFilePath();
    }
    if (!info.isFile()) return std::nullopt;
    QString root;
    QFile file(path);
    // If the file cannot be opened, root stays empty and the file name decides below.
    if (file.open(QIODevice::ReadOnly)) {
        // Stops at the first start tag, so only the start of a large file is read.
        QXmlStreamReader reader(&file);
        if (reader.readNextStartElement()) root = reader.qualifiedName().toString();
    }
    const QString name = info.fileName();
    // When a root element was read, it decides, so a renamed copy of rhythmdb.xml still counts and
    // an unrelated file named rhythmdb.xml does not; only unreadable or non-XML files fall back to
    // the name.
    const bool ours = root.isEmpty() ? name == kDatabase || name == kPlaylists
                                     : root == QLatin1String("rhythmdb") ||
                                           root == QLatin1String("rhythmdb-playlists");
    if (!ours) return std::nullopt;
    // For a file, the answer is the folder that holds it.
    return info.absolutePath();
}
