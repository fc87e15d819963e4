// The per-device cache of what each device holds, over the SQLite file "db.s3db". Every
// statement takes effect when it executes, so after a failed sync the rows reflect exactly the
// work done. A sync keeps its plan to itself and only reads and writes rows here, so syncs to
// other devices may use the same file at the same time; the rows' status column is written 0
// and no longer read. One thread at a time per object.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/MediaAlbum.h"
#include "media/MediaDevice.h"

class MediaCache {
  public:
    MediaCache();
    virtual ~MediaCache();

    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    // Opens the existing database at path (it is never created here). Throws
    // media::CDBException naming the path and SQLite's reason when it cannot be opened. A file
    // without the tables opens fine; its first statement throws.
    void init(const std::string& path);
    // Closes the connection; does nothing when closed.
    void free();

    // All operations below need an open cache and throw media::CDBException when SQLite
    // rejects a statement's text (a missing table, say) or fails to run it (a read-only or
    // damaged database).

    // Deletes the device's file and art rows; its devices row stays.
    void clearCache(const std::string& deviceId);
    bool containsDevice(std::string deviceId);
    // The first row for the id, or the id with four empty texts when there is none.
    media::MediaDevice getDevice(const std::string& deviceId);
    void insertDevice(std::string deviceId, std::string name, std::string version,
                      std::string syncLocation, std::string extra);
    void removeDevice(std::string deviceId);
    void insertArt(std::string deviceId, std::string artist, std::string album);
    void removeArt(std::string deviceId, std::string artist, std::string album);

    // One track file the device holds, as its cache row says.
    struct FileRow {
        std::string rowId;   // SQLite's rowid, the handle for removeFileRow
        std::string artist;  // the library's names when it was sent
        std::string album;
        std::string fileName;
        std::string location;  // the local file it was sent from
        // "artist folder/album folder/file name" on the device. Rows written before the cache
        // kept it read as the path those versions sent to: the cleaned folder names and the
        // file name unchanged.
        std::string devicePath;
        // What made the device's file, for a track sent converted (see
        // ITunesMediaFile::convertTo), and that file's size; empty and 0 for a file sent as
        // it is.
        std::string conversion;
        int64_t deviceSize = 0;
    };
    // Brings a cache made by an older version up to date: adds the files.devicepath,
    // conversion and devicesize columns.
    // Throws media::CDBException, naming the table, for a database without the cache's tables.
    void upgrade();
    // Every file row of the device, in rowid order.
    std::vector<FileRow> getFiles(const std::string& deviceId);
    // Records a file the device took, under the path it was sent to.
    void insertFile(const std::string& deviceId, const std::string& artist,
                    const std::string& album, const std::string& fileName,
                    const std::string& location, const std::string& devicePath,
                    const std::string& conversion = {}, int64_t deviceSize = 0);
    void removeFileRow(const std::string& rowId);
    // The device holds a new file for the row (sent again after it was lost) of that size.
    void setDeviceSize(const std::string& rowId, int64_t deviceSize);
    // Every art row of the device, in rowid order.
    std::vector<media::MediaAlbum> getArts(const std::string& deviceId);

    // The digest of each album's art as last sent to a device, in a table of its own
    // (art_digests), so that unchanged art need not be sent again. ensureArtDigests creates
    // the table in a cache made before it existed; the other two need it.
    void ensureArtDigests();
    // The stored digest, or "" when none is stored.
    std::string getArtDigest(std::string deviceId, std::string artist, std::string album);
    void setArtDigest(std::string deviceId, std::string artist, std::string album,
                      std::string digest);

    // Runs a parameterless statement once. Returns SQLite's code for it; throws
    // media::CDBException with "ppStmpt was null" when the text holds no statement.
    int executeQuery(const std::string& sql);
    // Binds the parameters as text to positions 1, 2, ... and steps; with collect, keeps every
    // result row in `rows`. Returns the last step's code, or -1 when the text holds no
    // statement.
    int prepareAndExecuteQuery(const std::string& sql, std::vector<std::string> parameters,
                               bool collect);

  private:
    struct StatementCloser {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

    // The prepared statement for the text, prepared once per connection and reset before
    // reuse; null when the text holds no statement.
    sqlite3_stmt* statementFor(const std::string& sql);
    std::string errorMessage() const;

    sqlite3* db = nullptr;
    std::vector<std::vector<std::string>> rows;
    std::unordered_map<std::string, Statement> statements;
    bool upgraded = false;
};
