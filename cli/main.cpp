// quillory-sync: syncs playlists of the music library to a device app from a terminal or script.
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSet>
#include <optional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "CliOptions.h"
#include "LogRouting.h"
#include "SyncFailure.h"
#include "TerminalProgress.h"
#include "TerminalText.h"
#include "connection/ConnectionAttempt.h"
#include "connection/DiscoveryReceiver.h"
#include "connection/PeerText.h"
#include "environment/DevicePort.h"
#include "environment/Environment.h"
#include "environment/ProgramIdentity.h"
#include "library/LibraryLocator.h"
#include "library/MusicLibrary.h"
#include "main/LibraryGuard.h"
#include "main/SyncProgressText.h"
#include "main/SyncSession.h"

namespace {

// Points at the sync the SIGINT handler may cancel; it is set only while the event loop waits on
// that sync, and it is atomic because a signal handler reads it.
std::atomic<SyncSession*> running{nullptr};

void onInterrupt(int) {
    // The first Ctrl-C cancels the sync (at the next file chunk once sending); a second one ends
    // the program.
    if (SyncSession* session = running.load()) session->cancel();
    // Resetting the disposition inside the handler is what lets the second Ctrl-C terminate the
    // process.
    signal(SIGINT, SIG_DFL);
}

// Every message may carry outside text: a device's reply, a file or playlist name.
void say(FILE* to, const QString& text) {
    // Non-ASCII names still print as written; only control characters are escaped.
    std::fprintf(to, "%s\n", TerminalText::printable(text).toUtf8().constData());
}

// Prints each distinct device heard within the given seconds as name, tab, host:port, flushed at
// once so a pipe sees it; returns 1, with a line on errors, when none was heard, else 0.
int discover(double seconds, FILE* errors) {
    QList<ServerPacket> seen;
    // The mutex serializes the receiver's callback over seen and its printing.
    std::mutex mutex;
    {
        DiscoveryReceiver receiver([&](const ServerPacket& packet) {
            const std::lock_guard<std::mutex> lock(mutex);
            // A packet equal to one already seen is dropped, so repeated announcements print once.
            for (const ServerPacket& known : seen) {
                if (known.isEqual(packet)) return;
            }
            seen.append(packet);
            say(stdout, QStringLiteral("%1\t%2:%3")
                            .arg(packet.product.value_or(QStringLiteral("(no name)")),
                                 packet.host.value_or(QStringLiteral("?")),
                                 packet.port.value_or(QStringLiteral("?"))));
            std::fflush(stdout);
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Polls every 50 ms and stops early once the receiver no longer listens; leaving the block
        // destroys the receiver before seen is read without the lock.
        while (receiver.listening() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (seen.isEmpty())
        say(errors, QStringLiteral("quillory-sync: no device app announced itself"));
    return seen.isEmpty() ? 1 : 0;
}

// What the device holds after a finished sync, as far as the engine could tell.
QString heldLine(const SyncResult& result, qsizetype playlists) {
    // held counts tracks already on the device plus those sent now: 40 present and 5 sent read as
    // 45.
    const SyncResult::Summary& done = result.summary;
    const int held = done.present + done.sent;
    QString line;
    // When checked is false the count rests on the cache, hence the longer wording.
    if (done.checked) {
        line = QStringLiteral("Sync finished: the device holds %1 tracks of the %2 playlists.")
                   .arg(held)
                   .arg(playlists);
    } else {
        // Below protocol 2.0 the device cannot be asked; what the cache lists may have been
        // removed from it by hand.
        line = QStringLiteral(
                   "Sync finished: %1 tracks of the %2 playlists were sent or are listed in the "
                   "cache as on the device, which cannot be asked which files it holds. If music "
                   "was removed from the device, sync again with --resend-all.")
                   .arg(held)
                   .arg(playlists);
    }
    if (done.missing > 0) {
        line += QStringLiteral(
                    " %1 tracks are missing on this computer; the device keeps those "
                    "it has.")
                    .arg(done.missing);
    }
    return line;
}

// Lists the files a sync would delete and send, the conversions with their estimated sizes, and
// the counts of tracks left, skipped and missing.
void reportDryRun(const SyncResult& result, qsizetype playlists) {
    say(stdout, QStringLiteral("Dry run: nothing was changed on the device or in the cache."));
    say(stdout, QStringLiteral("A sync would delete %1 files from the device:")
                    .arg(result.wouldDelete.size()));
    for (const QString& file : result.wouldDelete) say(stdout, QStringLiteral("  ") + file);
    say(stdout, QStringLiteral("A sync would send %1 files:").arg(result.wouldSend.size()));
    for (const QString& file : result.wouldSend) say(stdout, QStringLiteral("  ") + file);
    if (!result.wouldConvert.isEmpty()) {
        qint64 total = 0;
        // The total is summed first so that the heading can state it before each track's own size.
        for (const auto& [file, bytes] : result.wouldConvert) total += bytes;
        say(stdout, QStringLiteral("Of those, %1 tracks would be converted first, to about %2:")
                        .arg(result.wouldConvert.size())
                        .arg(SyncProgressText::size(total)));
        for (const auto& [file, bytes] : result.wouldConvert) {
            say(stdout, QStringLiteral("  %1 (about %2)").arg(file, SyncProgressText::size(bytes)));
        }
    }
    // present and skipped come from the dry run's summary; playlists is the count main passes as
    // chosen.
    say(stdout,
        QStringLiteral("A sync would also replace the device's playlists with the %1 chosen ones, "
                       "leave %2 tracks that are already there and skip %3 that "
                       "cannot be read.")
            .arg(playlists)
            .arg(result.summary.present)
            .arg(result.summary.skipped));
    if (result.summary.missing > 0) {
        say(stdout, QStringLiteral("%1 tracks are missing on this computer; a sync would keep "
                                   "those the device has.")
                        .arg(result.summary.missing));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Read before the application object exists, so that the log has its place before Qt or
    // the library can write a line.
    QStringList arguments;
    // Arguments are decoded from the locale's 8-bit encoding, as the terminal gave them.
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const std::optional<CliOptions> options = CliOptions::parse(arguments, error);
    // Bad arguments exit with 2, a status SyncFailure never returns.
    if (!options) {
        say(stderr, QStringLiteral("quillory-sync: %1\nTry quillory-sync --help.").arg(error));
        return 2;
    }
    // Help and version print and return before the log is routed, so they leave no log file
    // behind.
    if (options->action == CliOptions::Action::Help) {
        std::fputs(CliOptions::help().toUtf8().constData(), stdout);
        return 0;
    }
    if (options->action == CliOptions::Action::Version) {
        std::fputs(CliOptions::version().toUtf8().constData(), stdout);
        return 0;
    }
    // Without --verbose, debug messages of the quillory categories are filtered out before any
    // reach the log.
    if (!options->verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("quillory.*.debug=false"));
    // With --verbose the empty path leaves standard error alone; otherwise the engine's and Qt's
    // output goes to quillory-sync.log in the working folder, and errors is the stream for the
    // program's own messages.
    FILE* errors = LogRouting::route(options->verbose ? QString()
                                                      : Environment::defaultWorkingDir() +
                                                            QStringLiteral("/quillory-sync.log"));

    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillory"));
    QCoreApplication::setApplicationName(QStringLiteral("QuilloryMac"));
    // Discovery needs no library, cache or pairing, so it returns before the shared environment is
    // made.
    if (options->action == CliOptions::Action::Discover) {
        return discover(options->discoverSeconds, errors);
    }
    // Makes the working folder, which holds the log, the cache and the track information.
    Environment::sharedEnv();

    // Pairing comes before the library is read; a failed attempt exits with the status of its
    // error kind.
    if (!options->pairCode.isEmpty()) {
        const ConnectionAttempt::Outcome paired =
            ConnectionAttempt::pair(options->host, options->port, options->pairCode);
        if (!paired.connected()) {
            const SyncError error{paired.error, paired.message};
            say(errors, QStringLiteral("quillory-sync: ") + SyncFailure::describe(error));
            return SyncFailure::exitStatus(error.kind);
        }
        if (!options->quiet) {
            const QString name = PeerText::shown(QString::fromStdString(paired.device->getName()));
            // When paired is false the connection succeeded without a code, and the line says so.
            say(stdout, paired.paired
                            ? QStringLiteral("Paired with %1; later syncs need no code.").arg(name)
                            : QStringLiteral("%1 needs no pairing.").arg(name));
        }
        // Pair alone stops here; any other action goes on to the library.
        if (options->action == CliOptions::Action::Pair) return 0;
    }

    // Every library problem is an error before anything is sent: a sync without the library's
    // playlists would delete from the device every track they hold.
    const QString libraryPath =
        options->library.isEmpty() ? LibraryLocator::locate() : options->library;
    // A library that cannot be found exits with 2 before the device is contacted.
    if (libraryPath.isEmpty()) {
        say(errors, QStringLiteral("quillory-sync: no music library found; name one with "
                                   "--library. Nothing was sent."));
        return 2;
    }
    // Listing reads the library only and never connects; the music folder falls back to the
    // located one.
    if (options->action == CliOptions::Action::ListPlaylists) {
        QString unreadable;
        const std::unique_ptr<MusicLibrary> library = MusicLibrary::open(
            libraryPath, unreadable,
            options->musicFolder.isEmpty() ? LibraryLocator::musicFolder() : options->musicFolder);
        const LibraryGuard::Reading reading =
            LibraryGuard::readingOf(libraryPath, library.get(), unreadable);
        if (!reading.opened) {
            say(errors, QStringLiteral("quillory-sync: cannot read the music library: %1. Nothing "
                                       "was sent.")
                            .arg(reading.error));
            return 2;
        }
        // Unreadable parts are reported but do not stop the listing.
        for (const QString& part : reading.unreadable) {
            say(errors, QStringLiteral("quillory-sync: left out, cannot be read: ") + part);
        }
        for (const QString& name : reading.names) say(stdout, name);
        return 0;
    }

    SyncSession::Request request;
    // A port that DevicePort cannot parse is passed on as 0.
    request.device.setAddress(options->host.toStdString(),
                              DevicePort::parse(options->port).value_or(0));
    // Repeated names are dropped in first-seen order: Mix, Road, Mix becomes Mix, Road.
    for (const QString& name : options->playlists) {
        if (!request.playlists.contains(name)) request.playlists << name;
    }
    request.everyPlaylist = options->all;
    request.library = libraryPath;
    request.musicFolder = options->musicFolder;

    SyncSession session;
    // Pipelining, art, conversion and art size are set only when given, leaving the session's own
    // values otherwise; dry run and forgetting are set every time.
    if (!options->pipelining) session.setPipelining(false);
    if (options->resendArt) session.setResendArt(true);
    session.setDryRun(options->dryRun);
    session.setForgetDevice(options->resendAll);
    if (options->conversion) session.setConversion(*options->conversion);
    if (options->artSize) session.setArtSize(*options->artSize);
    session.setKeepChoices(true);
    // The device's name and sync location are printed before the sync starts, and only the
    // handshake tells them: that costs a connection of its own, so it is made only when the
    // line is printed (not with --quiet) or when the device's own choices are read or kept.
    // The engine's sync makes its own handshake.
    session.setDescribeDevice(!options->quiet || options->conversion || options->artSize);

    QEventLoop loop;
    int status = 0;
    std::optional<SyncResult> result;
    // chosen is the playlist count printed in the summaries; with --all it is replaced once the
    // library is read.
    qsizetype chosen = request.playlists.size();
    // Progress goes to standard output, apart from errors, which go to the program's own standard
    // error.
    TerminalProgress progress(stdout);
    QObject::connect(
        &session, &SyncSession::libraryRead, [&](const LibraryGuard::Reading& reading) {
            for (const QString& part : reading.unreadable) {
                say(errors, QStringLiteral("quillory-sync: left out, cannot be read: ") + part);
            }
            // With --all, chosen counts distinct names: library playlists A, B, A give 2.
            if (options->all) {
                // The session syncs each name once.
                QStringList names = reading.names;
                names.removeDuplicates();
                chosen = names.size();
            }
        });
    QObject::connect(
        &session, &SyncSession::heldBack,
        [&](const LibraryGuard::Decision& decision, const LibraryGuard::Reading& reading) {
            // The command line cannot be asked: a name the library lacks is an
            // error, never a removal.
            session.cancel();
            if (!reading.opened) {
                say(errors, QStringLiteral("quillory-sync: cannot read the music "
                                           "library: %1. Nothing was sent.")
                                .arg(reading.error));
            } else if (decision.verdict == LibraryGuard::Verdict::Refuse) {
                say(errors, QStringLiteral("quillory-sync: the music library %1 has "
                                           "no playlists. Nothing was sent.")
                                .arg(reading.path));
            } else {
                // Each missing name is quoted and they are joined: "A", "B".
                QStringList quoted;
                for (const QString& name : decision.missing) {
                    quoted << QStringLiteral("\"%1\"").arg(name);
                }
                say(errors, QStringLiteral("quillory-sync: the library has no "
                                           "playlist %1. Nothing was sent.")
                                .arg(quoted.join(QStringLiteral(", "))));
            }
            status = 2;
            loop.quit();
        });
    QObject::connect(&session, &SyncSession::deviceDescribed, [&](const ServerConnectInfo& device) {
        // Names from the device go through PeerText::shown before printing.
        say(stdout, QStringLiteral("Connected to %1, syncing into %2")
                        .arg(PeerText::shown(QString::fromStdString(device.getName())),
                             PeerText::shown(QString::fromStdString(device.getSyncLocation()))));
    });
    // On a terminal the bar tells, once files are sent, how many and how fast; a log gets the
    // engine's lines alone, one per step and track.
    std::optional<SyncProgressText> sending;
    // The clock runs from before the sync starts; its elapsed milliseconds let SyncProgressText
    // tell the speed.
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&session, &SyncSession::progress, [&](int percent, const QString& message) {
        // Once file progress has begun, engine messages no longer redraw the bar, so the file
        // counts keep it.
        if (!options->quiet && !sending) progress.report(percent, message);
    });
    QObject::connect(&session, &SyncSession::filesProgress,
                     [&](const SyncStatusCallback::Files& files) {
                         if (options->quiet || !progress.drawsBar()) return;
                         // SyncProgressText is made once, at the first files report, and kept for
                         // all later ones.
                         if (!sending) sending.emplace();
                         const ProgressInfo info = sending->report(files, clock.elapsed());
                         // Only the last line of the detail is shown, since the bar is a single
                         // line.
                         progress.report(info.percent, info.title + QStringLiteral(" \u00b7 ") +
                                                           info.detail.section(QLatin1Char('\n'), -1));
                     });
    QObject::connect(&session, &SyncSession::finished, [&](const SyncResult& ended) {
        // Storing the result and quitting the loop hands control back to main after exec.
        result = ended;
        loop.quit();
    });
    // running is set before the handler is installed and cleared after the loop, so a Ctrl-C
    // outside the sync takes the default action.
    running = &session;
    signal(SIGINT, onInterrupt);
    session.start(request);
    loop.exec();
    running = nullptr;
    signal(SIGINT, SIG_DFL);
    // Without a result, heldBack ended the loop, and status holds its 2.
    if (!result) return status;
    // The bar's line is ended before any further text is printed.
    progress.finish();

    // An error outranks the dry-run report and the summary: its status becomes the exit status.
    if (result->error) {
        say(errors, QStringLiteral("quillory-sync: ") + SyncFailure::describe(*result->error));
        return SyncFailure::exitStatus(result->error->kind);
    }
    if (options->dryRun) {
        reportDryRun(*result, chosen);
        return 0;
    }
    // Unconverted tracks are listed on errors even with --quiet, which is checked after.
    if (!result->unconverted.isEmpty()) {
        say(errors, QStringLiteral("%1 tracks could not be converted and were skipped:")
                        .arg(result->unconverted.size()));
        for (const QString& why : result->unconverted) say(errors, QStringLiteral("  ") + why);
    }
    if (options->quiet) return 0;
    say(stdout, QStringLiteral("Summary: ") + result->summaryLine());
    // Declined files replace the held line but still exit with 0.
    if (result->declinedFiles.isEmpty()) {
        say(stdout, heldLine(*result, chosen));
        return 0;
    }
    say(stdout, QStringLiteral("Sync finished, but the device declined %1 files; the next sync "
                               "offers them again:")
                    .arg(result->declinedFiles.size()));
    for (const QString& file : result->declinedFiles) say(stdout, QStringLiteral("  ") + file);
    return 0;
}
