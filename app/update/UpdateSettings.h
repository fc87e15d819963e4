// What the user chose about update checks, kept in the settings: whether the program asks the
// update server for a newer version at start ("checkforupdates", on unless turned off), and
// whether that check may send statistics ("sendstatistics": the version, the system's name and
// the installation identifier "uuid_quillory"; absent until the user answered, which counts as
// no). A build without update checks (QUILLORY_UPDATE_CHECK off) does neither, whatever the
// settings say. Any thread.
#pragma once

#include <optional>

class UpdateSettings {
  public:
    // Whether this build checks for updates at all.
    static bool builtIn();
    // Whether to check at start: the setting, in a build that checks.
    static bool checkAtStart();
    static void setCheckAtStart(bool check);
    // The user's answer to the statistics question; absent until there is one.
    static std::optional<bool> statisticsAnswer();
    // Whether the statistics request may be sent now: a build that checks and a yes.
    static bool sendStatistics();
    // Records the answer; a no also forgets the installation identifier.
    static void setSendStatistics(bool send);
};
