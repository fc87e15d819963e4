#include "environment/Environment.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <memory>

#include "environment/PrivateFolder.h"

Q_LOGGING_CATEGORY(lcEnvironment, "quillory.environment")

namespace {

const char* const kTemplate = ":/templates/db.s3db";

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Why the file at path cannot serve as the cache, or "" when it can (or when that cannot be
// told now: a cache another sync holds locked is left alone).
QString unusableCache(const QString& path) {
    const QFileInfo info(path);
    if (info.size() == 0) return QStringLiteral("it is empty");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    if (file.read(16) != QByteArray("SQLite format 3", 16)) return QStringLiteral("not SQLite");
    file.close();
    sqlite3* raw = nullptr;
    // Read-write though only read: a read-only connection would leave the write-ahead log's
    // files of a WAL cache behind it.
    const int opened =
        sqlite3_open_v2(path.toLocal8Bit().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, CloseDatabase> db(raw);
    if (opened != SQLITE_OK) return {};
    sqlite3_busy_timeout(raw, 2000);
    sqlite3_stmt* statement = nullptr;
    int status = sqlite3_prepare_v2(raw,
                                    "select count(*) from sqlite_master where type = 'table' and "
                                    "name in ('devices', 'files', 'arts')",
                                    -1, &statement, nullptr);
    int tables = 0;
    if (status == SQLITE_OK) {
        status = sqlite3_step(statement);
        if (status == SQLITE_ROW) tables = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    if (status == SQLITE_NOTADB || status == SQLITE_CORRUPT) {
        return QStringLiteral("damaged (%1)").arg(QString::fromUtf8(sqlite3_errstr(status)));
    }
    if (status != SQLITE_ROW) return {};
    return tables == 3 ? QString() : QStringLiteral("it lacks the cache's tables");
}

// What the working folder holds (the sync cache, the log, what was read from each track file)
// tells other local users what is synced where: the folder becomes the owner's alone (0700),
// and its files too, those left readable by earlier versions (0755, 0644) included.
void makePrivate(const QString& workingDir) {
    if (PrivateFolder::ensure(workingDir).isEmpty()) return;
    const QStringList names =
        QDir(workingDir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(workingDir + QLatin1Char('/') + name);
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            (info.st_mode & 077) == 0) {
            continue;
        }
        if (::chmod(path.constData(), info.st_mode & 0700) != 0) {
            qCWarning(lcEnvironment).noquote()
                << "Cannot make" << QFile::decodeName(path) << "private:" << qt_error_string(errno);
        }
    }
}

}  // namespace

Environment& Environment::sharedEnv() {
    static Environment environment;
    return environment;
}

QString Environment::defaultWorkingDir() {
    return QDir::homePath() + QStringLiteral("/quillory");
}

Environment::Environment()
    : working(defaultWorkingDir()), database(working + QStringLiteral("/db.s3db")) {
    install(working, database);
}

void Environment::install(const QString& workingDir, const QString& databaseFile) {
    bool copy = false;
    if (!QFileInfo::exists(workingDir)) {
        // A folder PrivateFolder refuses (a link to another disk, say) is used all the same.
        if (PrivateFolder::ensure(workingDir).isEmpty()) QDir().mkpath(workingDir);
        copy = true;
    } else if (makePrivate(workingDir); !QFileInfo::exists(databaseFile)) {
        copy = true;
    } else if (const QString why = unusableCache(databaseFile); !why.isEmpty()) {
        // Every sync would fail on it ("no such table: files"); it is kept, under a name that
        // says what happened, for whoever wants to look at it.
        const QString aside =
            databaseFile + QStringLiteral(".damaged-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(databaseFile, aside)) {
            qCWarning(lcEnvironment).noquote()
                << "The sync cache" << databaseFile << "is not usable (" + why + ")"
                << "and cannot be moved aside to" << aside;
            return;
        }
        qCWarning(lcEnvironment).noquote()
            << "The sync cache" << databaseFile << "was not usable (" + why + "); moved it to"
            << aside << "and installed an empty cache: the next sync sends what the device lacks";
        copy = true;
    }
    if (!copy) return;
    qCInfo(lcEnvironment).noquote() << "Installing the empty cache" << databaseFile;
    QFile source{QLatin1String(kTemplate)};
    if (!source.copy(databaseFile)) {
        qCWarning(lcEnvironment).noquote() << "Cannot install the empty cache" << databaseFile
                                           << "from" << kTemplate << ":" << source.errorString();
        return;
    }
    // A copy from the program's resources is read-only; the cache must be writable, by its
    // owner only.
    QFile::setPermissions(databaseFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
