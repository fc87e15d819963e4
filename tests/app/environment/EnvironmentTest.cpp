/*
 * Tests Environment::install, which prepares the working folder and its SQLite cache from the
 * template database at QUILLORY_TEMPLATE_DB, and tests the shared ProgramIdentity. Each install
 * test uses a fresh temporary home. A first install copies the template byte for byte, and a later
 * install leaves a usable cache alone. An unusable cache is moved aside under a timestamped name
 * before the template goes in. Install also narrows the permissions of the folder and its files.
 * The last test reads the shared instances rather than temporary ones.
 */
#include "environment/Environment.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "environment/ProgramIdentity.h"
#include "support/TempDir.h"

namespace {

TEST(EnvironmentTest, InstallsTheCacheOnceAndWritable) {
    testsupport::TempDir home;
    const QString working = QString::fromStdString(home.file("quillory"));
    const QString database = working + QStringLiteral("/db.s3db");

    Environment::install(working, database);
    ASSERT_TRUE(QFileInfo(database).isFile());
    EXPECT_TRUE(QFileInfo(database).isWritable());
    QFile built(QStringLiteral(QUILLORY_TEMPLATE_DB));
    built.open(QIODevice::ReadOnly);
    QFile installed(database);
    installed.open(QIODevice::ReadOnly);
    // A byte comparison proves a plain copy of the template, not a database built anew with the
    // same tables.
    EXPECT_EQ(installed.readAll(), built.readAll());
    installed.close();

    // A usable cache is never replaced, whatever else it holds.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.toLocal8Bit().constData(), &db), SQLITE_OK);
    // The extra table makes the cache differ from the template, so a reinstall that copied the
    // template again would change these bytes.
    sqlite3_exec(db, "create table mine (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile kept(database);
    kept.open(QIODevice::ReadOnly);
    const QByteArray mine = kept.readAll();
    kept.close();
    Environment::install(working, database);
    kept.open(QIODevice::ReadOnly);
    EXPECT_EQ(kept.readAll(), mine);
    kept.close();
    // A kept cache leaves nothing beside it: no backup and no moved-aside copy.
    EXPECT_EQ(QDir(working).entryList(QDir::Files), QStringList{QStringLiteral("db.s3db")});

    // Deleted, it comes back.
    QFile::remove(database);
    Environment::install(working, database);
    // Removing the file must not be mistaken for a usable cache; install brings back a file larger
    // than a few bytes.
    EXPECT_GT(QFileInfo(database).size(), 4);
}

// A cache that no sync could use ("no such table: files") is moved aside, kept byte for byte,
// and the template installed in its place.
TEST(EnvironmentTest, MovesAnUnusableCacheAsideAndInstallsTheTemplate) {
    // Creates or opens path and runs sql, leaving a valid SQLite file whose tables are not what a
    // sync needs.
    const auto foreignDatabase = [](const QString& path, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toLocal8Bit().constData(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // Four kinds of unusable cache: no bytes, bytes that are not SQLite, SQLite with unrelated
    // tables, and SQLite that has devices and files tables yet is still expected to be moved
    // aside.
    const struct {
        const char* name;
        const char* sql;  // null: bytes is the file
        QByteArray bytes;
    } cases[] = {
        {"empty", nullptr, QByteArray()},
        {"text", nullptr, QByteArray("not a database at all\n")},
        {"foreign", "create table songs (path text); insert into songs values ('a.mp3')", {}},
        {"partial", "create table devices (id); create table files (id)", {}},
    };
    QFile built(QStringLiteral(QUILLORY_TEMPLATE_DB));
    built.open(QIODevice::ReadOnly);
    const QByteArray fresh = built.readAll();
    for (const auto& c : cases) {
        // A fresh home per case, so the single-match check below sees only this case's moved-aside
        // file.
        testsupport::TempDir home;
        const QString working = QString::fromStdString(home.file("quillory"));
        const QString database = working + QStringLiteral("/db.s3db");
        QDir().mkpath(working);
        if (c.sql != nullptr) {
            foreignDatabase(database, c.sql);
        } else {
            QFile file(database);
            file.open(QIODevice::WriteOnly);
            file.write(c.bytes);
        }
        QFile before(database);
        before.open(QIODevice::ReadOnly);
        const QByteArray damaged = before.readAll();
        before.close();

        Environment::install(working, database);
        QFile installed(database);
        installed.open(QIODevice::ReadOnly);
        EXPECT_EQ(installed.readAll(), fresh) << c.name;
        const QStringList aside =
            QDir(working).entryList({QStringLiteral("db.s3db.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.name;
        // The suffix must be exactly eight digits, a dash and six digits, and nothing else may
        // follow it.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^db\\.s3db\\.damaged-\\d{8}-\\d{6}$"))
                        .match(aside.front())
                        .hasMatch())
            << aside.front().toStdString();
        QFile kept(QDir(working).filePath(aside.front()));
        kept.open(QIODevice::ReadOnly);
        // The moved file keeps the damaged bytes unchanged, including the zero-byte and plain-text
        // cases.
        EXPECT_EQ(kept.readAll(), damaged) << c.name;
    }
}

// The cache, the log and what was read from the track files tell other local users what is
// synced where: the folder is the owner's alone, and so are its files, those an earlier version
// left readable included.
TEST(EnvironmentTest, TheWorkingFolderAndItsFilesAreTheOwnersAlone) {
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
    // bits, so a folder reads as 0700, not 040700.
    const auto mode = [](const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    // Under umask 022, new folders default to 0755 and new files to 0644, so the 0700 and 0600
    // checks prove that install sets the modes itself. The previous mask is restored at the end.
    const mode_t previous = ::umask(022);
    testsupport::TempDir home;
    const QString working = QString::fromStdString(home.file("quillory"));
    const QString database = working + QStringLiteral("/db.s3db");
    Environment::install(working, database);
    EXPECT_EQ(mode(working), 0700u);
    EXPECT_EQ(mode(database), 0600u);

    const QStringList files{database, working + QStringLiteral("/quillory-sync.log"),
                            working + QStringLiteral("/track-info.s3db")};
    ::chmod(QFile::encodeName(working).constData(), 0755);
    for (const QString& file : files) {
        // Opening in Append mode creates a missing file without truncating an existing one such as
        // the database.
        QFile(file).open(QIODevice::Append);
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    Environment::install(working, database);
    EXPECT_EQ(mode(working), 0700u);
    for (const QString& file : files) EXPECT_EQ(mode(file), 0600u) << file.toStdString();
    ::umask(previous);
}

TEST(EnvironmentTest, PagesVersionAndIdentifiers) {
    EXPECT_TRUE(Environment::sharedEnv().workingDir().endsWith(QStringLiteral("/quillory")));
    ProgramIdentity& identity = ProgramIdentity::shared();
    EXPECT_EQ(identity.getAppVersion(), QStringLiteral(QUILLORY_VERSION_TEXT));
    // With no device package set, the rating page is empty. It gains the store path only once
    // setDevicePackage has run.
    EXPECT_FALSE(identity.deviceConnected());
    EXPECT_EQ(identity.appRatingPage(), QString());
    identity.setDevicePackage(QStringLiteral("com.example.sync"));
    EXPECT_TRUE(identity.appRatingPage().endsWith(
        QStringLiteral("/store/apps/details?id=com.example.sync")));
    // 36 characters is the textual UUID with its four dashes, and two calls must not return the
    // same value.
    const QString a = ProgramIdentity::UUIDString();
    const QString b = ProgramIdentity::UUIDString();
    EXPECT_EQ(a.size(), 36);
    EXPECT_NE(a, b);
}

}  // namespace
