// The engine's log sink: standard error plus the system log.
#pragma once

#include <string>

class Logger {
  public:
    // How much a line matters: a step within a phase (each file), a phase or a count, a failure.
    enum class Level { Debug, Info, Error };

    // Writes "tag : message\n" to standard error and the same text to syslog at the level's
    // priority (LOG_DEBUG, LOG_INFO, LOG_ERR), through one connection opened at the first line.
    // Control bytes (C0, DEL and the UTF-8 of C1), which a device's replies may carry, are
    // written as \xNN so that the line cannot drive a terminal. Safe from any thread.
    static void log(const std::string& tag, const std::string& message, Level level = Level::Info);
};
