/*
 * Backs the track cache with one SQLite connection. The constructor opens it, creates the tracks
 * and arts tables and begins a transaction that stays open for the object's whole life. The
 * destructor commits that transaction, so every store and setArtSource is written to disk only
 * then. Each query prepares a fresh statement, binds text as UTF-8 and steps once. When db is
 * null, prepare yields nothing, so look-ups miss and writes are dropped.
 */
#include "library/TrackInfoCache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <memory>

#include "util/Utils.h"

Q_LOGGING_CATEGORY(lcTrackCache, "quillory.library.cache")

namespace {

// Deleter that lets a unique_ptr finalize a statement on every return path.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // On a null db or a failed prepare, statement may still be null; finalizing null does nothing.
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// SQLITE_TRANSIENT makes SQLite copy the text, which is needed because bytes is destroyed when
// this function returns.
void bind(sqlite3_stmt* statement, int position, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement, position, bytes.constData(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

// A NULL column gives a null QString.
QString column(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

}  // namespace

TrackInfoCache::TrackInfoCache(const QString& file) {
    // What was read from each track file is the user's own: the file is made, or narrowed to,
    // mode 0600 before SQLite opens it (its journals take the file's mode).
    const QByteArray path = file.toLocal8Bit();
    // O_CREAT's mode applies only to a new file, so fchmod also narrows an existing one; if open
    // fails, SQLite still tries the path itself.
    if (const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // The statements run in order, so the transaction begins only once both tables exist; any
    // failure closes the connection and leaves db null for the object's life.
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "create table if not exists tracks (path text primary key, size integer, "
                     "modified integer, title text, artist text, album text, picture text);"
                     "create table if not exists arts (name text primary key, source text);"
                     "begin",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        qCWarning(lcTrackCache).noquote() << "Track cache unusable, every file is read:" << file
                                          << (db != nullptr ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        db = nullptr;
    }
}

TrackInfoCache::~TrackInfoCache() {
    if (db == nullptr) return;
    // If the commit fails, none of the changes made since the constructor are kept.
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qCWarning(lcTrackCache).noquote() << "Track cache not saved:" << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
}

std::optional<TrackInfoCache::Info> TrackInfoCache::find(const QString& path, qint64 size,
                                                         qint64 modified) {
    const Statement select =
        prepare(db,
                "select title, artist, album, picture from tracks where path = ? and size = ? and "
                "modified = ?");
    if (!select) return std::nullopt;
    bind(select.get(), 1, path);
    sqlite3_bind_int64(select.get(), 2, size);
    sqlite3_bind_int64(select.get(), 3, modified);
    // path is the primary key, so there is at most one row to step to.
    if (sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
    return Info{column(select.get(), 0), column(select.get(), 1), column(select.get(), 2),
                column(select.get(), 3)};
}

// Same row as find, but size and time are not compared.
std::optional<TrackInfoCache::Info> TrackInfoCache::last(const QString& path) {
    const Statement select =
        prepare(db, "select title, artist, album, picture from tracks where path = ?");
    if (!select) return std::nullopt;
    bind(select.get(), 1, path);
    if (sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
    return Info{column(select.get(), 0), column(select.get(), 1), column(select.get(), 2),
                column(select.get(), 3)};
}

// insert or replace with path as primary key replaces the earlier row for that path; values go in
// the column order of the create table.
void TrackInfoCache::store(const QString& path, qint64 size, qint64 modified, const Info& info) {
    const Statement insert =
        prepare(db, "insert or replace into tracks values (?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return;
    bind(insert.get(), 1, path);
    sqlite3_bind_int64(insert.get(), 2, size);
    sqlite3_bind_int64(insert.get(), 3, modified);
    bind(insert.get(), 4, info.title);
    bind(insert.get(), 5, info.artist);
    bind(insert.get(), 6, info.album);
    bind(insert.get(), 7, info.pictureDigest);
    sqlite3_step(insert.get());
}

// An unknown name gives an empty string, as does an unusable cache.
QString TrackInfoCache::artSource(const QString& artName) {
    const Statement select = prepare(db, "select source from arts where name = ?");
    if (!select) return {};
    bind(select.get(), 1, artName);
    return sqlite3_step(select.get()) == SQLITE_ROW ? column(select.get(), 0) : QString();
}

// One row per art name; a later digest replaces the earlier one.
void TrackInfoCache::setArtSource(const QString& artName, const QString& digest) {
    const Statement insert = prepare(db, "insert or replace into arts values (?, ?)");
    if (!insert) return;
    bind(insert.get(), 1, artName);
    bind(insert.get(), 2, digest);
    sqlite3_step(insert.get());
}

// Computed by Utils::digestOf over the raw bytes.
QString TrackInfoCache::digest(const QByteArray& bytes) {
    return QString::fromStdString(
        Utils::digestOf(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
