// What the main window decides without a window: whether a sync may start with the library as
// read, which sheet follows a sync, and what each of its buttons (and Escape) means.
#include "main/SyncOutcome.h"

#include <gtest/gtest.h>

#include "main/AppCommandLine.h"
#include "main/LibraryGuard.h"
#include "main/StartupSequence.h"

namespace {

using Verdict = LibraryGuard::Verdict;

TEST(LibraryGuardTest, DecidesBeforeAnythingIsSent) {
    // The fields are the library path, whether it was read, its playlist names, a label for its
    // kind, and last the files left out, each with why.
    const LibraryGuard::Reading readable{QStringLiteral("/music/Library.xml"),
                                         true,
                                         {QStringLiteral("Rock"), QStringLiteral("Jazz")},
                                         QStringLiteral("iTunes library"),
                                         {},
                                         {}};
    const LibraryGuard::Reading unreadable{QStringLiteral("/media/usb/Library.xml"), false, {}, {}, {}, {}};
    const LibraryGuard::Reading empty{QStringLiteral("/music/lists"), true, {},
                                      QStringLiteral("Playlist folder"), {}, {}};
    // Missing names are the sync list's names that are not among the library's playlists, once
    // each, in first-seen order. For example, Pop, Rock, Old, Pop gives Pop, Old. The verdict is
    // Go only when every missing name was confirmed. An unreadable library is refused before any
    // list is looked at.
    const struct {
        const char* what;
        LibraryGuard::Reading reading;
        QStringList syncList;
        QStringList confirmed;
        Verdict verdict;
        QStringList missing;
    } cases[] = {
        {"all there", readable, {QStringLiteral("Jazz")}, {}, Verdict::Go, {}},
        {"an empty sync list is the user's own choice", readable, {}, {}, Verdict::Go, {}},
        {"unreadable refuses, whatever the list",
         unreadable,
         {QStringLiteral("Rock")},
         {},
         Verdict::Refuse,
         {}},
        {"unreadable refuses even an agreed list",
         unreadable,
         {},
         {QStringLiteral("Rock")},
         Verdict::Refuse,
         {}},
        {"a missing name asks",
         readable,
         {QStringLiteral("Pop"), QStringLiteral("Rock"), QStringLiteral("Old"),
          QStringLiteral("Pop")},
         {},
         Verdict::Confirm,
         {QStringLiteral("Pop"), QStringLiteral("Old")}},
        {"agreed names go",
         readable,
         {QStringLiteral("Old"), QStringLiteral("Rock")},
         {QStringLiteral("Old")},
         Verdict::Go,
         {QStringLiteral("Old")}},
        {"a newly missing name asks again",
         readable,
         {QStringLiteral("Old"), QStringLiteral("New")},
         {QStringLiteral("Old")},
         Verdict::Confirm,
         {QStringLiteral("Old"), QStringLiteral("New")}},
        {"a library without playlists asks",
         empty,
         {QStringLiteral("Rock")},
         {},
         Verdict::Confirm,
         {QStringLiteral("Rock")}},
    };
    for (const auto& c : cases) {
        const LibraryGuard::Decision decision =
            LibraryGuard::beforeSync(c.reading, c.syncList, c.confirmed);
        EXPECT_EQ(decision.verdict, c.verdict) << c.what;
        EXPECT_EQ(decision.missing, c.missing) << c.what;
    }

    // A fully read library has no notice. An unreadable one names its path and the menu item to
    // choose another, and one with no path says no library was found.
    EXPECT_EQ(LibraryGuard::notice(readable), QString());
    const QString notice = LibraryGuard::notice(unreadable);
    EXPECT_TRUE(notice.contains(QStringLiteral("/media/usb/Library.xml")));
    EXPECT_TRUE(notice.contains(QStringLiteral("File > Choose Music Library File...")));
    EXPECT_TRUE(LibraryGuard::notice({QString(), false, {}, {}, {}, {}})
                    .startsWith(QStringLiteral("No music library was found.")));
    // A folder read in part says which playlist files were left out.
    const LibraryGuard::Reading part{QStringLiteral("/music/lists"), true, {QStringLiteral("Rock")},
                                     QStringLiteral("Playlist folder"), {},
                                     {QStringLiteral("/music/lists/Bad.xspf: not XML")}};
    // The read errors of a folder read in part end its notice.
    EXPECT_TRUE(LibraryGuard::notice(part).endsWith(QStringLiteral("/music/lists/Bad.xspf: not XML")));
    // That same reading still goes when the wanted playlist is among those read.
    EXPECT_EQ(LibraryGuard::beforeSync(part, {QStringLiteral("Rock")}, {}).verdict, Verdict::Go);
    EXPECT_TRUE(LibraryGuard::refusalText(unreadable)
                    .endsWith(QStringLiteral("Nothing was synced: the device was not touched.")));
    // The question quotes the missing names in the order given.
    EXPECT_TRUE(LibraryGuard::confirmationText({QStringLiteral("Pop"), QStringLiteral("Old")})
                    .contains(QStringLiteral("\"Pop\", \"Old\"")));

    // Every playlist of a library: none at all would empty the device.
    const struct {
        const char* what;
        LibraryGuard::Reading reading;
        Verdict verdict;
    } every[] = {{"readable", readable, Verdict::Go},
                 {"unreadable", unreadable, Verdict::Refuse},
                 {"without playlists", empty, Verdict::Refuse}};
    // Unlike beforeSync, which only asks about a library with no playlists, the all-playlists sync
    // refuses one.
    for (const auto& c : every) {
        EXPECT_EQ(LibraryGuard::beforeSyncOfAll(c.reading).verdict, c.verdict) << c.what;
    }
}

// A sheet as one text, so that a case compares all of it.
std::string shown(const SyncOutcome::Sheet& sheet) {
    using Context = SyncOutcome::Context;
    // "?" shows only for a context not listed here, and would make the comparison fail.
    const char* context = "?";
    switch (sheet.context) {
        case Context::Finished:
            context = "finished";
            break;
        case Context::Stopped:
            context = "stopped";
            break;
        case Context::Failed:
            context = "failed";
            break;
        case Context::LibraryRefused:
            context = "library refused";
            break;
        case Context::ConfirmMissing:
            context = "confirm missing";
            break;
        case Context::ResendAll:
            context = "resend all";
            break;
        case Context::RateApp:
            context = "rate app";
            break;
        case Context::ChooseLibrary:
            context = "choose library";
            break;
        case Context::NoRoom:
            context = "no room";
            break;
    }
    // "-" stands for a sheet with no error. Otherwise the kind is turned into its code through
    // SyncError, with an empty message.
    const QString error =
        sheet.error ? SyncError{*sheet.error, QString()}.code() : QStringLiteral("-");
    return QStringList{sheet.title,
                       sheet.text,
                       sheet.defaultButton,
                       sheet.alternateButton,
                       QString::fromUtf8(context),
                       QString::number(sheet.dismissCode),
                       error}
        .join(QStringLiteral(" | "))
        .toStdString();
}

// With no kind the result has no error, which is a success.
SyncResult ended(std::optional<media::ErrorKind> kind = std::nullopt, const char* message = "") {
    SyncResult ending;
    if (kind) ending.error = SyncError{*kind, QString::fromUtf8(message)};
    return ending;
}

using media::ErrorKind;

TEST(SyncOutcomeTest, WhatEachEndingShows) {
    SyncResult many = ended();
    // The summary fields run sent, deleted, already there, skipped (unreadable), then declined, as
    // the expected text spells them out.
    many.summary = {12, 3, 40, 1, 2};
    many.declinedFiles = {QStringLiteral("a/b/c.mp3"), QStringLiteral("a/b/d.mp3")};
    SyncResult one = ended();
    one.summary = {1, 0, 0, 0, 0};
    SyncResult unconverted = ended();
    unconverted.summary = {1, 0, 0, 1, 0};
    // Conversion failures are listed after the counts on a Finished sheet, not as a failure.
    unconverted.unconverted = {QStringLiteral("cannot decode /m/a.flac: not FLAC")};
    // What went before the failure is counted, but the sheet says what failed.
    SyncResult cutOff = ended(ErrorKind::Disconnect, "Connection reset by peer");
    cutOff.summary = {5, 0, 0, 0, 0};
    // A cancel is the user's choice: it says what was done, and offers nothing to retry.
    SyncResult cancelled = ended(ErrorKind::Cancelled, "operation canceled by user..");
    cancelled.summary = {2, 1, 3, 0, 0};
    // Each expected sheet reads title | text | default button | alternate button | context |
    // dismiss code | error code. Retry is offered for Connect, Disconnect, Refused, MissingMusic
    // and DeviceBusy, and not for Communication, Unexpected or a cancel. Every ending sheet here
    // dismisses as 1, and the device's message is shown word for word, markup included.
    const struct {
        const char* what;
        SyncResult result;
        const char* sheet;
    } cases[] = {
        {"success", many,
         "Finished | Sync is complete.\n12 tracks sent, 3 deleted from the device, 40 already "
         "there, 1 skipped (unreadable), 2 declined by the device. | OK |  | finished | 1 | -"},
        {"one track", one,
         "Finished | Sync is complete.\n1 track sent, 0 deleted from the device, 0 already "
         "there, 0 skipped (unreadable), 0 declined by the device. | OK |  | finished | 1 | -"},
        {"a track that could not be converted", unconverted,
         "Finished | Sync is complete.\n1 track sent, 0 deleted from the device, 0 already "
         "there, 1 skipped (unreadable), 0 declined by the device.\n1 track could not be "
         "converted and will be tried again next sync:\ncannot decode /m/a.flac: not FLAC | OK "
         "|  | finished | 1 | -"},
        {"no device", ended(ErrorKind::Connect, "Connection refused"),
         "Cannot reach the device | Connection refused\nIs the app open on the phone, and on the "
         "same Wi-Fi? | OK | Retry | failed | 1 | error_connect"},
        {"cut off", cutOff,
         "The connection to the device broke off | Connection reset by peer\nThe connection to "
         "the device broke off; the next sync sends what is missing. | OK | Retry | failed | 1 | "
         "error_disconnect"},
        {"cancelled", cancelled,
         "The sync was stopped | Done before it stopped: 2 tracks sent, 1 deleted from the "
         "device, 3 already there, 0 skipped (unreadable), 0 declined by the device.\nThe next "
         "sync sends what is missing. | OK |  | stopped | 1 | -"},
        {"the device's own words, markup and all",
         ended(ErrorKind::Refused, "<b>Simon & Garfunkel</b> &amp; more"),
         "The device app refused the sync | <b>Simon & Garfunkel</b> &amp; more\nThe device app "
         "refused the request; check its screen and free space. | OK | Retry | failed | 1 | "
         "error_refused"},
        {"music drive missing",
         ended(ErrorKind::MissingMusic,
               "4 of 4 tracks have no file on this computer; /media/usb/Music is missing"),
         "The music files are missing | 4 of 4 tracks have no file on this computer; "
         "/media/usb/Music is missing\nThe music files are not where the library says; connect "
         "the music drive or choose the music folder, then sync again. Nothing on the device was "
         "changed. | OK | Retry | failed | 1 | error_missing"},
        {"device busy", ended(ErrorKind::DeviceBusy, "another sync to this device is running"),
         "Another sync to this device is running | another sync to this device is running\n"
         "Another sync to this device is running; wait for it to finish, then sync again. | OK | "
         "Retry | failed | 1 | error_busy"},
        // Syncing again cannot help an answer the program does not understand.
        {"a reply not understood", ended(ErrorKind::Communication, "json parse failed : x\n"),
         "The device app's answer was not understood | json parse failed : x\nThe device app's "
         "answer could not be understood; is it up to date? | OK |  | failed | 1 | "
         "error_communication"},
        {"an unexpected error without words", ended(ErrorKind::Unexpected),
         "The sync stopped on an unexpected error | The sync stopped on an unexpected error; the "
         "log says more. | OK |  | failed | 1 | error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(SyncOutcome::sheetFor(c.result)), c.sheet) << c.what;
    }
}

// Sheets for syncs the library guard held back. Their error is nullopt and their last field an
// empty string.
TEST(SyncOutcomeTest, WhatEachHeldBackSyncShows) {
    const LibraryGuard::Reading gone{QStringLiteral("/media/usb/Library.xml"), false, {}, {}, {}, {}};
    const QStringList missing{QStringLiteral("Old"), QStringLiteral("Gone")};
    // Escape means Cancel on the question, OK on the refusal.
    EXPECT_EQ(shown(SyncOutcome::sheetFor({Verdict::Confirm, missing}, {})),
              shown(SyncOutcome::Sheet{
                  LibraryGuard::confirmationTitle(), LibraryGuard::confirmationText(missing),
                  QStringLiteral("Continue"), QStringLiteral("Cancel"),
                  SyncOutcome::Context::ConfirmMissing, 0, std::nullopt, QString()}));
    // A refusal has only OK, and Escape means OK there, so its dismiss code is 1.
    EXPECT_EQ(
        shown(SyncOutcome::sheetFor({Verdict::Refuse, {}}, gone)),
        shown(SyncOutcome::Sheet{
            LibraryGuard::refusalTitle(), LibraryGuard::refusalText(gone), QStringLiteral("OK"),
            QString(), SyncOutcome::Context::LibraryRefused, 1, std::nullopt, QString()}));
}

// Code 1 is the default button and 0 the alternate. After Connect, OK alone still leads to
// Reconnect and Retry leads to Retry, while OK after a success or a cancel leads to nothing.
TEST(SyncOutcomeTest, WhatEachButtonMeans) {
    using Next = SyncOutcome::Next;
    const SyncOutcome::Sheet ask =
        SyncOutcome::sheetFor({Verdict::Confirm, {QStringLiteral("Old")}}, {});
    const struct {
        const char* what;
        SyncOutcome::Sheet sheet;
        int code;
        Next next;
    } presses[] = {
        {"success", SyncOutcome::sheetFor(ended()), 1, Next::Nothing},
        {"no device: OK", SyncOutcome::sheetFor(ended(ErrorKind::Connect)), 1, Next::Reconnect},
        {"no device: Retry", SyncOutcome::sheetFor(ended(ErrorKind::Connect)), 0, Next::Retry},
        {"cancelled: OK", SyncOutcome::sheetFor(ended(ErrorKind::Cancelled)), 1, Next::Nothing},
        // A cancel's sheet has no Retry: a code 0 cannot start a sync either.
        {"cancelled: no Retry", SyncOutcome::sheetFor(ended(ErrorKind::Cancelled)), 0,
         Next::Nothing},
        {"cut off: Retry", SyncOutcome::sheetFor(ended(ErrorKind::Disconnect)), 0, Next::Retry},
        {"confirm: Continue", ask, 1, Next::SyncConfirmed},
        {"confirm: Cancel", ask, 0, Next::Nothing},
        {"refused", SyncOutcome::sheetFor({Verdict::Refuse, {}}, {}), 1, Next::Nothing},
    };
    for (const auto& p : presses) {
        EXPECT_EQ(SyncOutcome::afterSheet(p.sheet, p.code), p.next) << p.what;
    }
    // Escape and the close box never start anything.
    const SyncOutcome::Sheet error = SyncOutcome::sheetFor(ended(ErrorKind::Disconnect, "gone"));
    // An error sheet dismisses as 1, which is OK. After a Disconnect that leads to nothing, unlike
    // Connect's Reconnect.
    EXPECT_EQ(SyncOutcome::afterSheet(error, error.dismissCode), Next::Nothing);
    EXPECT_EQ(SyncOutcome::afterSheet(ask, ask.dismissCode), Next::Nothing);
    const SyncOutcome::Sheet rate = SyncOutcome::rateAppSheet();
    EXPECT_EQ(SyncOutcome::afterSheet(rate, rate.dismissCode), Next::Nothing);
    // Escape on the library question at start chooses nothing.
    const SyncOutcome::Sheet library = SyncOutcome::chooseLibrarySheet({});
    // Escape on the start-up library question is 0, the same as pressing "&Not Now".
    EXPECT_EQ(library.dismissCode, 0);
    EXPECT_EQ(library.alternateButton, QStringLiteral("&Not Now"));
    EXPECT_EQ(SyncOutcome::afterSheet(library, library.dismissCode), Next::Nothing);
}

// A crash offer comes first, then the library question, then the connection, then Done. Each step
// appears only when its flag asks for it.
TEST(StartupSequenceTest, OneDialogAtATimeInOrder) {
    using Step = StartupSequence::Step;
    // Neither the update news nor the help page is a step: the one is a bar in the window, the
    // other opens only when asked for.
    const struct {
        bool crashed, libraryMissing;
        std::vector<Step> steps;
    } cases[] = {
        {false, false, {Step::Connection, Step::Done}},
        {true, false, {Step::CrashOffer, Step::Connection, Step::Done}},
        // The library before the device.
        {false, true, {Step::Library, Step::Connection, Step::Done}},
        {true, true, {Step::CrashOffer, Step::Library, Step::Connection, Step::Done}},
    };
    for (const auto& c : cases) {
        StartupSequence sequence(c.crashed, c.libraryMissing);
        std::vector<Step> seen{sequence.current()};
        while (seen.back() != Step::Done && seen.size() < 10) seen.push_back(sequence.advance());
        EXPECT_EQ(seen, c.steps) << c.crashed << c.libraryMissing;
    }

    const QRect screen(0, 0, 1000, 700);
    // The dialog is centred on the window: x = 100 + (600 - 200) / 2 = 300 and y = 100 + (400 -
    // 100) / 2 = 250.
    EXPECT_EQ(StartupSequence::centred({100, 100, 600, 400}, {200, 100}, screen),
              QRect(300, 250, 200, 100));
    // A main window half off the screen: the dialog stays on it.
    EXPECT_EQ(StartupSequence::centred({-500, 600, 600, 400}, {200, 100}, screen),
              QRect(0, 600, 200, 100));
}

TEST(AppCommandLineTest, AnswersWithoutAWindow) {
    EXPECT_EQ(AppCommandLine::answer({QStringLiteral("--version")}), AppCommandLine::version());
    // Qt's own options such as "-style fusion" are passed over, so --help after them is still
    // answered.
    EXPECT_EQ(AppCommandLine::answer(
                  {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--help")}),
              AppCommandLine::help());
    // With no option it answers, nothing is returned and the window starts.
    EXPECT_FALSE(AppCommandLine::answer({}).has_value());
    EXPECT_FALSE(AppCommandLine::answer({QStringLiteral("-style"), QStringLiteral("fusion")}));
    EXPECT_TRUE(AppCommandLine::version().startsWith(QStringLiteral("QuilloryMac ")));
}

}  // namespace

namespace {

TEST(SyncResultTest, SummaryLineNamesMissingTracksOnlyWhenThereAreSome) {
    const struct {
        SyncResult::Summary summary;
        const char* line;
    } cases[] = {
        {{1, 2, 3, 4, 5, 0, true},
         "1 track sent, 2 deleted from the device, 3 already there, 4 skipped (unreadable), 5 "
         "declined by the device."},
        {{12, 0, 40, 0, 0, 7, false},
         "12 tracks sent, 0 deleted from the device, 40 already there, 0 skipped (unreadable), 0 "
         "declined by the device, 7 missing locally (kept on the device)."},
    };
    for (const auto& c : cases) {
        SyncResult result;
        result.summary = c.summary;
        EXPECT_EQ(result.summaryLine(), QString::fromUtf8(c.line));
    }
}

}  // namespace
