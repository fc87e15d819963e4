/*
 * Runs one SQL statement against an SQLite file opened read-only and copies every result row into
 * strings; queryLines builds on queryRows and joins each row's columns for easy comparison.
 * Failures are reported through ADD_FAILURE, so the calling test fails but keeps running with
 * whatever rows were read.
 */
#include "support/CacheRows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace testsupport {

std::vector<std::vector<std::string>> queryRows(const std::string& path, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* opened = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
    // The handle is owned before the code is checked, so any handle SQLite returned alongside an
    // error is still closed when db goes.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(opened, &sqlite3_close);
    if (code != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errstr(code);
        return rows;
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db.get());
        return rows;
    }
    // Wrapped only after a successful prepare, so finalize runs exactly once on a real statement.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(prepared,
                                                                               &sqlite3_finalize);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
            const unsigned char* text = sqlite3_column_text(statement.get(), c);
            // A NULL column yields a null pointer from sqlite3_column_text and becomes "".
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
    }
    // The loop ends on SQLITE_DONE or on an error; after an error the rows read so far are still
    // returned.
    if (step != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db.get());
    return rows;
}

std::vector<std::string> queryLines(const std::string& path, const std::string& sql) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& row : queryRows(path, sql)) {
        std::string line;
        // Row {"a", "", "c"} becomes "a||c".
        for (std::size_t c = 0; c < row.size(); ++c) line += (c != 0 ? "|" : "") + row[c];
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace testsupport
