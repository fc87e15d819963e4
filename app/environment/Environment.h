// The working folder ~/quillory and its cache database "db.s3db", installed from the template
// built into the program.
#pragma once

#include <QString>

class Environment {
  public:
    // The one instance, set up on the first call (the main thread, at start-up).
    static Environment& sharedEnv();

    // The working folder ~/quillory, for what must be known before the environment is set up
    // (quillory-sync's log). Safe from any thread.
    static QString defaultWorkingDir();

    QString workingDir() const { return working; }
    QString databaseFile() const { return database; }

    // Makes the working folder under home, or narrows the one there, to mode 0700 and its
    // files to the owner's alone (0600), and installs the template database there when the
    // database is missing, or when it is no usable cache (empty, not SQLite, or without the
    // tables devices, files and arts): that file is moved aside first, to
    // "db.s3db.damaged-YYYYMMDD-HHMMSS" beside it, and never deleted. A usable cache is never
    // replaced. What is done and every failure is logged.
    static void install(const QString& workingDir, const QString& databaseFile);

  private:
    Environment();

    QString working;
    QString database;
};
