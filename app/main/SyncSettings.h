// The user's choices of how syncs run, kept in the program's settings: "pipelining" (commands
// sent ahead of their replies; on unless turned off) and "resendart" (every album's art in every
// sync; off unless turned on). The window and quillory-sync share them. Any thread.
#pragma once

class SyncSettings {
  public:
    static bool pipelining();
    static bool resendArt();

    // The settings keys.
    static constexpr const char* kPipeliningKey = "pipelining";
    static constexpr const char* kResendArtKey = "resendart";
    // An earlier version's one switch for both: "fastsync" off meant one command at a time and
    // every album's art in every sync. Honoured once, when neither key above is stored: it is
    // written as those two and removed.
    static constexpr const char* kOldFastSyncKey = "fastsync";

  private:
    // Carries a stored "fastsync" over to the keys of today.
    static void carryOver();
};
