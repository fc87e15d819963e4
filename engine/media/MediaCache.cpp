/*
 * Wraps one SQLite connection to the sync cache: init opens an existing file, and free finalizes
 * the statements and closes it. Each method binds its arguments into a statement that is prepared
 * once per connection and kept in `statements` under its SQL text. prepareAndExecuteQuery is the
 * common path; with collect it copies every result row as text into `rows`, which the reading
 * methods turn into their results. upgrade adds the newer files columns once per connection, and
 * insertFile and getFiles call it first, so callers need only call init before the rest.
 */
#include "media/MediaCache.h"

#include <cstdlib>
#include <utility>

#include "media/CMediaException.h"
#include "media/DeviceNames.h"

void MediaCache::StatementCloser::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

MediaCache::MediaCache() = default;

MediaCache::~MediaCache() {
    free();
}

void MediaCache::init(const std::string& path) {
    // Closes any connection left from an earlier init, so a second init does not leak it.
    free();
    sqlite3* opened = nullptr;
    // Never created here: a missing cache is the program's to install from its template. An
    // empty file made here would have no tables and fail every later sync.
    const int code = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    if (code != SQLITE_OK) {
        // SQLite may hand back a connection even when the open failed; it must be closed.
        const std::string reason =
            opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(code);
        sqlite3_close(opened);
        throw media::CDBException("cannot open the cache database " + path + ": " + reason);
    }
    db = opened;
    // Another program syncing at the same moment holds the database briefly; wait for it.
    sqlite3_busy_timeout(db, 5000);
    // Each statement is its own transaction; with the write-ahead log (which the template
    // carries) and NORMAL syncing a commit costs no fsync, at the price that a power loss may
    // roll back the last commits. A rolled-back insert only makes the next sync send a track
    // again.
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
}

void MediaCache::free() {
    if (db == nullptr) return;
    // Statements are finalized first, because SQLite will not close a connection that still has
    // unfinalized statements.
    statements.clear();
    sqlite3_close(db);
    db = nullptr;
    // Cleared so that the next connection, possibly to another file, checks its columns again.
    upgraded = false;
}

std::string MediaCache::errorMessage() const {
    return db != nullptr ? sqlite3_errmsg(db) : "the cache database is not open";
}

sqlite3_stmt* MediaCache::statementFor(const std::string& sql) {
    if (db == nullptr) throw media::CDBException(errorMessage());
    // The cache is keyed by the exact SQL text, so every call with the same literal reuses one
    // statement.
    auto found = statements.find(sql);
    if (found != statements.end()) return found->second.get();
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &prepared, nullptr) !=
        SQLITE_OK) {
        // sqlite3_finalize accepts a null pointer, so the failed prepare needs no check before it.
        sqlite3_finalize(prepared);
        throw media::CDBException(errorMessage());
    }
    // Text that is empty or holds only a comment prepares to no statement; it is not cached, and
    // callers get null.
    if (prepared == nullptr) return nullptr;
    statements.emplace(sql, Statement(prepared));
    return prepared;
}

// A statement that fails as it runs (a read-only, full or damaged database) throws: carried on,
// the marks would be stale and the next steps would delete wanted files from the device.
int MediaCache::executeQuery(const std::string& sql) {
    sqlite3_stmt* statement = statementFor(sql);
    if (statement == nullptr) throw media::CDBException("ppStmpt was null");
    const int code = sqlite3_step(statement);
    // The reset comes before the check, so the statement is ready for reuse even after a failed
    // step; on success the reset's own code is returned.
    const int reset = sqlite3_reset(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) throw media::CDBException(errorMessage());
    return reset;
}

int MediaCache::prepareAndExecuteQuery(const std::string& sql, std::vector<std::string> parameters,
                                       bool collect) {
    sqlite3_stmt* statement = statementFor(sql);
    if (statement == nullptr) return -1;
    // SQLite numbers parameters from 1, hence i + 1; the length -1 binds each string up to its
    // terminating NUL.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // The parameters copy outlives the statement's use: it is reset before we return.
        sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1,
                          SQLITE_STATIC);
    }
    // Without collect only this one step runs, so the call returns SQLITE_ROW when at least one
    // row matches; containsDevice and upgrade rely on that.
    int code = sqlite3_step(statement);
    if (collect) {
        rows.clear();
        const int columns = sqlite3_column_count(statement);
        // Steps to the end, so a successful collecting call returns SQLITE_DONE.
        while (code == SQLITE_ROW) {
            std::vector<std::string> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                // A NULL column reads back as "", which is how insertFile's NULL conversion and
                // devicesize come back for a file sent as it is.
                row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
            code = sqlite3_step(statement);
        }
    }
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        // The message is read before reset and clear_bindings make further calls on the
        // connection.
        const std::string message = errorMessage();
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        throw media::CDBException(message);
    }
    // Resetting ends the statement's read or write at once, as finalizing would.
    sqlite3_reset(statement);
    // Clearing the bindings drops SQLite's pointers into the parameters vector, which is destroyed
    // when this returns.
    sqlite3_clear_bindings(statement);
    return code;
}

void MediaCache::clearCache(const std::string& deviceId) {
    // Two separate statements: if the second fails, the file rows are already gone.
    prepareAndExecuteQuery("delete from files where deviceid = ?", {deviceId}, false);
    prepareAndExecuteQuery("delete from arts where deviceid = ?", {deviceId}, false);
}

bool MediaCache::containsDevice(std::string deviceId) {
    return prepareAndExecuteQuery("select * from devices where deviceid = ?", {std::move(deviceId)},
                                  false) == SQLITE_ROW;
}

media::MediaDevice MediaCache::getDevice(const std::string& deviceId) {
    prepareAndExecuteQuery("select * from devices where deviceid = ?", {deviceId}, true);
    // A row with fewer than five columns is treated as no row.
    if (rows.empty() || rows.front().size() < 5)
        return media::MediaDevice(deviceId, "", "", "", "");
    const std::vector<std::string>& row = rows.front();
    // select * puts deviceid in column 0, so the device takes the argument and columns 1 to 4.
    return media::MediaDevice(deviceId, row[1], row[2], row[3], row[4]);
}

void MediaCache::insertDevice(std::string deviceId, std::string name, std::string version,
                              std::string syncLocation, std::string extra) {
    prepareAndExecuteQuery("insert into devices values (?,?,?,?,?)",
                           {std::move(deviceId), std::move(name), std::move(version),
                            std::move(syncLocation), std::move(extra)},
                           false);
}

void MediaCache::removeDevice(std::string deviceId) {
    prepareAndExecuteQuery("delete from devices where deviceid = ?", {std::move(deviceId)}, false);
}

void MediaCache::insertFile(const std::string& deviceId, const std::string& artist,
                            const std::string& album, const std::string& fileName,
                            const std::string& location, const std::string& devicePath,
                            const std::string& conversion, int64_t deviceSize) {
    // Runs first so that the devicepath, conversion and devicesize columns exist even in an older
    // cache.
    upgrade();
    prepareAndExecuteQuery(
        "insert into files (deviceid, artist, album, filename, location, status, devicepath, "
        "conversion, devicesize) values (?, ?, ?, ?, ?, 0, ?, nullif(?, ''), nullif(?, ''))",
        {deviceId, artist, album, fileName, location, devicePath, conversion,
         conversion.empty() ? std::string() : std::to_string(deviceSize)},
        false);
}

void MediaCache::setDeviceSize(const std::string& rowId, int64_t deviceSize) {
    prepareAndExecuteQuery("update files set devicesize = ? where rowid = ?",
                           {std::to_string(deviceSize), rowId}, false);
}

void MediaCache::upgrade() {
    // Checked once per connection; upgraded is set only after all three columns are present, so a
    // throw leaves the next call to try again.
    if (upgraded) return;
    // Columns come in the order versions added them: the statements read them by position.
    for (const char* column : {"devicepath text", "conversion text", "devicesize integer"}) {
        // The name is the definition up to its first space: "devicesize integer" gives
        // "devicesize".
        const std::string name = std::string(column).substr(0, std::string(column).find(' '));
        // For a database without a files table this finds no columns, and the alter below is what
        // throws.
        const bool present =
            prepareAndExecuteQuery("select 1 from pragma_table_info('files') where name = ?",
                                   {name}, false) == SQLITE_ROW;
        if (!present) {
            prepareAndExecuteQuery(std::string("alter table files add column ") + column, {},
                                   false);
        }
    }
    upgraded = true;
}

std::vector<MediaCache::FileRow> MediaCache::getFiles(const std::string& deviceId) {
    upgrade();
    prepareAndExecuteQuery(
        "select rowid, artist, album, filename, location, devicepath, conversion, devicesize "
        "from files where deviceid = ? order by rowid",
        {deviceId}, true);
    std::vector<FileRow> files;
    files.reserve(rows.size());
    for (std::vector<std::string>& row : rows) {
        // Skips any row that does not carry all eight selected columns.
        if (row.size() < 8) continue;
        // An empty devicepath, from a row written before the column existed, is rebuilt from the
        // cleaned folder names and the unchanged file name: artist A, album B and file x.mp3 give
        // folder(A) + "/" + folder(B) + "/x.mp3".
        if (row[5].empty()) {
            row[5] = media::DeviceNames::folder(row[1]) + "/" + media::DeviceNames::folder(row[2]) +
                     "/" + row[3];
        }
        files.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2]), std::move(row[3]),
                         std::move(row[4]), std::move(row[5]), std::move(row[6]),
                         std::strtoll(row[7].c_str(), nullptr, 10)});
    }
    // The rows' strings have been moved out, so the emptied rows are dropped.
    rows.clear();
    return files;
}

void MediaCache::removeFileRow(const std::string& rowId) {
    prepareAndExecuteQuery("delete from files where rowid = ?", {rowId}, false);
}

std::vector<media::MediaAlbum> MediaCache::getArts(const std::string& deviceId) {
    prepareAndExecuteQuery("select artist, album from arts where deviceid = ? order by rowid",
                           {deviceId}, true);
    std::vector<media::MediaAlbum> albums;
    albums.reserve(rows.size());
    for (const std::vector<std::string>& row : rows) {
        if (row.size() < 2) continue;
        albums.emplace_back(row[0], row[1]);
    }
    rows.clear();
    return albums;
}

void MediaCache::insertArt(std::string deviceId, std::string artist, std::string album) {
    // The fourth column is the status, written 0.
    prepareAndExecuteQuery("insert into arts values (?, ?, ?, 0)",
                           {std::move(deviceId), std::move(artist), std::move(album)}, false);
}

void MediaCache::removeArt(std::string deviceId, std::string artist, std::string album) {
    prepareAndExecuteQuery("delete from arts where deviceid = ? and artist = ? and album = ? ",
                           {std::move(deviceId), std::move(artist), std::move(album)}, false);
}

void MediaCache::ensureArtDigests() {
    // executeQuery suffices because the statement has no parameters; "if not exists" lets it run
    // on every call, whether or not the cache already has the table.
    executeQuery(
        "create table if not exists art_digests (deviceid text, artist text, album text, "
        "digest text, unique (deviceid, artist, album))");
}

std::string MediaCache::getArtDigest(std::string deviceId, std::string artist, std::string album) {
    prepareAndExecuteQuery(
        "select digest from art_digests where deviceid = ? and artist = ? and album = ?",
        {std::move(deviceId), std::move(artist), std::move(album)}, true);
    // A NULL digest reads as "", the same as no row.
    return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}

void MediaCache::setArtDigest(std::string deviceId, std::string artist, std::string album,
                              std::string digest) {
    // The unique (deviceid, artist, album) constraint makes "insert or replace" overwrite the
    // album's previous digest instead of adding a second row.
    prepareAndExecuteQuery(
        "insert or replace into art_digests values (?, ?, ?, ?)",
        {std::move(deviceId), std::move(artist), std::move(album), std::move(digest)}, false);
}
