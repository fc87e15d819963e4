// What the main window shows when a sync ends (or is held back before it starts) and what it
// does when that sheet is dismissed.
#pragma once

#include <QString>
#include <optional>

#include "main/DeviceSpace.h"
#include "main/LibraryGuard.h"
#include "main/SyncResult.h"

class SyncOutcome {
  public:
    // What a sheet is about, which decides what its buttons do.
    enum class Context {
        Finished,        // the sync finished
        Stopped,         // the user cancelled the sync
        Failed,          // the sync failed; Sheet::error says how
        LibraryRefused,  // the library could not be read: nothing was synced
        ConfirmMissing,  // may the sync remove the playlists the library lacks?
        ResendAll,       // may the next sync send everything again?
        RateApp,         // would the user rate the device app?
        ChooseLibrary,   // no library could be read at start: choose one now?
        NoRoom,          // the sync sends more than the device has free: sync anyway?
    };
    struct Sheet {
        QString title;
        QString text;             // shown as plain text, exactly as it is
        QString defaultButton;    // return code 1
        QString alternateButton;  // return code 0; empty means no second button
        Context context = Context::Finished;
        // What Escape and the close box count as: never the button that starts something.
        int dismissCode = 1;
        std::optional<media::ErrorKind> error;  // the failure a Failed sheet reports
        QString thirdButton;                    // return code 2; empty means no third button
    };
    enum class Next { Nothing, Reconnect, Retry, SyncConfirmed };

    // "Finished" with what the sync did after a success; after a cancel, that it stopped and
    // what it had done (OK only); after an error, the error's plain-word title, the engine's
    // message and what to do, with Retry where syncing again may help. Escape means OK.
    static Sheet sheetFor(const SyncResult& result);
    // The sheet of a sync held back by the library check: the refusal (OK), or the question
    // before removing missing playlists ("Continue" / "Cancel", Escape means Cancel).
    static Sheet sheetFor(const LibraryGuard::Decision& decision,
                          const LibraryGuard::Reading& reading);
    // The question before a sync that sends everything again ("Send Everything" / "Cancel",
    // Escape means Cancel): for a device that cannot be asked which files it holds.
    static Sheet resendAllSheet();
    // The request to rate the device app in its store ("Sure" / "No Thanks", Escape means No
    // Thanks).
    static Sheet rateAppSheet();
    // At start, when no library could be read (reading): a library file ("Choose File...", 1),
    // a library folder ("Choose Folder...", 2) or "Not Now" (0, also Escape).
    static Sheet chooseLibrarySheet(const LibraryGuard::Reading& reading);
    // Before a sync that sends more than the device has free ("Continue" / "Cancel", Escape
    // means Cancel).
    static Sheet noRoomSheet(const DeviceSpace& space);
    // OK (1) after a failure to connect reconnects; Retry (0) after a failure syncs again;
    // Continue (1) on the missing playlists' question syncs with them agreed to.
    static Next afterSheet(const Sheet& sheet, int returnCode);
    // A rating of 4 or more asks the user to rate the device app in its store.
    static bool asksForStoreRating(int rating) { return rating >= 4; }
};
