/*
 * Turns quillory-sync's command line into a CliOptions. separated first rewrites the arguments so
 * that every option and every value stand apart, and parse then walks that list once, filling
 * fields as each option comes. Checks that involve more than one option, such as a lossy threshold
 * needing a format or a sync needing a device, wait until the walk is done, so options may be
 * given in any order. splitDevice turns the --device text into host and port for parse. help and
 * version only build text.
 */
#include "CliOptions.h"

#include "BuildConfig.h"
#include "environment/DevicePort.h"

namespace {

// The options that take a value, in both spellings.
bool takesValue(const QString& option) {
    // Built once on first use. A value option missing from this list would have its value split as
    // letters ("-pMix" would become "-p", "-M", "-i", "-x"), and its "--name=value" form would
    // stay whole and be rejected by parse as unknown.
    static const QStringList withValue{
        QStringLiteral("--device"),       QStringLiteral("-d"),
        QStringLiteral("--playlist"),     QStringLiteral("-p"),
        QStringLiteral("--library"),      QStringLiteral("-l"),
        QStringLiteral("--music-folder"), QStringLiteral("--seconds"),
        QStringLiteral("--convert"),      QStringLiteral("--convert-lossy-above"),
        QStringLiteral("--art-size"),     QStringLiteral("--pair")};
    return withValue.contains(option);
}

// The arguments with each option and each value apart: "--library=PATH" becomes "--library",
// "PATH"; "-aqpMix" becomes "-a", "-q", "-p", "Mix". A value is never split, so a playlist
// named "-x" or "--all" stays one.
QStringList separated(const QStringList& arguments) {
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Copies the next argument unchanged and moves i past it, so the loop never inspects a
        // value as an option; as the last argument there is nothing to copy, and parse then
        // reports that the option needs a value.
        const auto valueFollows = [&](const QString& option) {
            if (takesValue(option) && i + 1 < arguments.size()) out << arguments[++i];
        };
        if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            // equals > 0 also excludes a leading '='. Only value options are split at '=':
            // "--library=" gives "--library" and an empty value, while "--all=x" passes whole and
            // parse rejects it.
            if (equals > 0 && takesValue(argument.left(equals))) {
                out << argument.left(equals) << argument.mid(equals + 1);
            } else {
                out << argument;
                valueFollows(argument);
            }
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 2) {
            for (qsizetype at = 1; at < argument.size(); ++at) {
                const QString option = QLatin1Char('-') + argument[at];
                out << option;
                // Letters without a value are each taken as their own option, "-aq" becoming "-a",
                // "-q"; the first value option ends the group.
                if (!takesValue(option)) continue;
                const QString rest = argument.mid(at + 1);
                // "-aqp Mix" leaves nothing after "p", so the next argument is the value; in
                // "-aqpMix" the rest, "Mix", is.
                if (rest.isEmpty()) {
                    valueFollows(option);
                } else {
                    out << rest;
                }
                break;
            }
        } else {
            out << argument;
            valueFollows(argument);
        }
    }
    return out;
}

}  // namespace

// parse never prints this; it only sets Action::Help and returns.
QString CliOptions::help() {
    return QStringLiteral(
        "Usage: quillory-sync -d HOST:PORT (-p NAME ... | -a) [options]\n"
        "       quillory-sync -d HOST:PORT --pair CODE [-p NAME ... | -a] [options]\n"
        "       quillory-sync --list-playlists [-l PATH] [--music-folder PATH]\n"
        "       quillory-sync --discover [--seconds N]\n"
        "       quillory-sync -h | --version\n"
        "\n"
        "Syncs playlists of your music library to a phone running the Quillory device\n"
        "app (or to quillory-device), as the desktop program does: tracks the phone\n"
        "already holds are not sent again, tracks no chosen playlist wants are deleted\n"
        "from it.\n"
        "\n"
        "  -d, --device HOST:PORT\n"
        "                       the device app's address and port ([IPv6]:PORT for IPv6)\n"
        "  -p, --playlist NAME  a playlist to keep on the device; repeat for more\n"
        "  -a, --all            every playlist of the library\n"
        "      --pair CODE      pair with a device that needs pairing, with the code it\n"
        "                       shows (quillory-device prints it; --pair there makes a\n"
        "                       new one), and keep its key in\n"
        "                       ~/.local/share/Quillory/pairings; then sync, when\n"
        "                       playlists are named, or stop. Paired once, a device\n"
        "                       is synced to over TLS without the code\n"
        "  -n, --dry-run        print what a sync would send and delete, and change\n"
        "                       nothing\n"
        "  -l, --library PATH   the music library: an exported iTunes Library.xml,\n"
        "                       Rhythmbox's folder (or its rhythmdb.xml), Strawberry's\n"
        "                       strawberry.db, Clementine's clementine.db, or a folder of\n"
        "                       M3U, M3U8, XSPF, PLS or Audacious playlists (default:\n"
        "                       QUILLORY_LIBRARY, the desktop program's choice, then the\n"
        "                       first of the usual places with playlists:\n"
        "                       ~/Music/Library.xml, Rhythmbox, Strawberry, Clementine,\n"
        "                       ~/Music/Playlists, MPD's and Audacious's playlists)\n"
        "      --music-folder PATH\n"
        "                       where the tracks of a Library.xml exported on another\n"
        "                       computer are now (default: the desktop program's choice,\n"
        "                       else the folder that holds the library file)\n"
        "      --list-playlists print the library's playlists and exit\n"
        "      --discover       list device apps announcing themselves on this network\n"
        "      --seconds N      how long --discover listens (default 3)\n"
        "      --no-pipelining  send one command at a time, for a device app that cannot\n"
        "                       take commands sent ahead of their replies\n"
        "      --resend-art     send every album's art in every sync, not only when it\n"
        "                       changed\n"
        "      --convert FORMAT[:KBPS]\n"
        "                       convert lossless tracks (FLAC, WAV, AIFF, ALAC, WavPack,\n"
        "                       APE) on the way: opus (default 128 kbps), mp3 (192),\n"
        "                       vorbis (160) or aac (192, where an encoder is installed);\n"
        "                       kept for the device; converted files are cached in\n"
        "                       ~/.cache/quillory/converted (default: the device's\n"
        "                       choice, made in the desktop program or by an\n"
        "                       earlier run with this option)\n"
        "      --convert-lossy-above KBPS\n"
        "                       with --convert, convert lossy tracks above KBPS too\n"
        "      --no-convert     send every track as it is, and keep that for the device\n"
        "      --art-size PX    scale album art down to PX pixels on its longest side,\n"
        "                       as baseline JPEG (default 600; 0 sends art as it is)\n"
        "      --resend-all     forget what the cache says the device holds and send\n"
        "                       every track and album art again, for a device app below\n"
        "                       protocol 2.0 (which cannot be asked which files it has)\n"
        "                       whose music was removed behind quillory-sync's back\n"
        "  -q, --quiet          print nothing but errors: no progress, no summary\n"
        "  -v, --verbose        show the log on standard error instead of writing it to\n"
        "                       ~/quillory/quillory-sync.log\n"
        "  -h, --help           show this text and exit\n"
        "      --version        show the version and exit\n"
        "\n"
        "Ctrl-C cancels a running sync at the next file chunk; the next sync sends what\n"
        "is missing. Exit status: 0 success, 2 bad arguments, 3 error_connect,\n"
        "4 error_disconnect, 5 error_refused, 6 error_communication, 7 error_db,\n"
        "8 error, 9 error_missing (the music files are not where the library says:\n"
        "nothing was changed), 10 error_busy (another sync to the device is running),\n"
        "11 error_pairing (the device needs pairing: run again with --pair CODE),\n"
        "12 error_downgrade (a paired device answered without pairing: nothing was\n"
        "sent), 130 error_cancel. See quillory-sync(1).\n");
}

// The version comes from the build's QUILLORY_VERSION and ends in a newline, like the help text.
QString CliOptions::version() {
    return QStringLiteral("quillory-sync %1\n").arg(QStringLiteral(QUILLORY_VERSION));
}

bool CliOptions::splitDevice(const QString& text, QString& host, QString& port) {
    QString address;
    qsizetype colon = -1;
    if (text.startsWith(QLatin1Char('['))) {
        // An IPv6 address holds colons of its own: only the one right after the bracket splits.
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // mid(close + 1, 1) is empty when nothing follows the bracket, so an IPv6 address without
        // a port fails here.
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":")) return false;
        address = text.mid(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) return false;
        address = text.left(colon);
        // Without brackets "fe80::1:5000" could be an address alone or one with a port.
        if (address.contains(QLatin1Char(':'))) return false;
    }
    const QString number = text.mid(colon + 1);
    if (address.isEmpty() || number.isEmpty()) return false;
    host = address;
    port = number;
    return true;
}

// On failure returns no value and leaves the reason in error. The first --help or --version
// returns at once, so arguments after it go unchecked, while a bad argument before it has already
// failed.
std::optional<CliOptions> CliOptions::parse(const QStringList& given, QString& error) {
    CliOptions options;
    bool listing = false;
    bool discovering = false;
    std::optional<int> lossyAbove;
    QString device;
    const QStringList arguments = separated(given);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto is = [&argument](const char* name, const char* letter = nullptr) {
            return argument == QLatin1String(name) ||
                   (letter != nullptr && argument == QLatin1String(letter));
        };
        // Moves i past the value it returns, so the loop goes on with the argument after it; at
        // the end of the list it sets error, and every caller returns at once.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                error = argument + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (is("--help", "-h")) {
            options.action = Action::Help;
            return options;
        } else if (is("--version")) {
            options.action = Action::Version;
            return options;
        } else if (is("--device", "-d")) {
            const auto text = value();
            if (!text) return std::nullopt;
            device = *text;
        } else if (is("--playlist", "-p")) {
            const auto text = value();
            if (!text) return std::nullopt;
            options.playlists << *text;
        } else if (is("--library", "-l")) {
            const auto text = value();
            if (!text) return std::nullopt;
            options.library = *text;
        } else if (is("--music-folder")) {
            const auto text = value();
            if (!text) return std::nullopt;
            options.musicFolder = *text;
        } else if (is("--seconds")) {
            const auto text = value();
            if (!text) return std::nullopt;
            bool ok = false;
            options.discoverSeconds = text->toDouble(&ok);
            // A number between 0 and 3600 seconds: zero, negatives and anything that does not
            // parse as a double are refused.
            if (!ok || options.discoverSeconds <= 0 || options.discoverSeconds > 3600) {
                error = QStringLiteral("--seconds needs a number of seconds");
                return std::nullopt;
            }
        } else if (is("--pair")) {
            const auto text = value();
            if (!text) return std::nullopt;
            QString digits = *text;
            // Spaces and hyphens are dropped, so "123-456" and "123 456" both give "123456"; other
            // characters are kept, and only a code that is empty afterwards is refused.
            digits.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            if (digits.isEmpty()) {
                error = QStringLiteral("--pair needs the code the device shows");
                return std::nullopt;
            }
            options.pairCode = digits;
        } else if (is("--all", "-a")) {
            options.all = true;
        } else if (is("--list-playlists")) {
            listing = true;
        } else if (is("--discover")) {
            discovering = true;
        } else if (is("--verbose", "-v")) {
            options.verbose = true;
        } else if (is("--quiet", "-q")) {
            options.quiet = true;
        } else if (is("--dry-run", "-n")) {
            options.dryRun = true;
        } else if (is("--no-pipelining")) {
            options.pipelining = false;
        } else if (is("--resend-art")) {
            options.resendArt = true;
        } else if (is("--resend-all")) {
            options.resendAll = true;
        } else if (is("--convert")) {
            const auto text = value();
            if (!text) return std::nullopt;
            const std::optional<ConversionRule> rule = ConversionRule::parse(*text);
            if (!rule) {
                error = QStringLiteral("--convert needs FORMAT[:KBPS] (opus, mp3, vorbis or aac, "
                                       "32 to 320 kbps for mp3, else to 512), not ") +
                        *text;
                return std::nullopt;
            }
            // When the earlier conversion carries LosslessAndLossyAbove, its mode and threshold
            // survive a later --convert that changes only the format and bitrate.
            const ConversionRule::Mode mode =
                options.conversion ? options.conversion->mode : ConversionRule::Mode::Lossless;
            const int above = options.conversion ? options.conversion->lossyAboveKbps : 0;
            options.conversion = *rule;
            if (mode == ConversionRule::Mode::LosslessAndLossyAbove) {
                options.conversion->mode = mode;
                options.conversion->lossyAboveKbps = above;
            }
        } else if (is("--convert-lossy-above")) {
            const auto text = value();
            if (!text) return std::nullopt;
            bool ok = false;
            const int kbps = text->toInt(&ok);
            if (!ok || kbps < 32 || kbps > 10000) {
                error = QStringLiteral("--convert-lossy-above needs a bitrate in kbps, not ") +
                        *text;
                return std::nullopt;
            }
            // Only noted here and applied after the walk, so it works before or after --convert.
            lossyAbove = kbps;
        } else if (is("--no-convert")) {
            // --no-convert and --convert replace each other, so whichever comes last decides.
            options.conversion = ConversionRule();
        } else if (is("--art-size")) {
            const auto text = value();
            if (!text) return std::nullopt;
            bool ok = false;
            const int pixels = text->toInt(&ok);
            // 0 is allowed; the help text gives it as sending art unscaled.
            if (!ok || pixels < 0 || pixels > 10000) {
                error = QStringLiteral("--art-size needs a number of pixels, not ") + *text;
                return std::nullopt;
            }
            options.artSize = pixels;
        } else {
            error = QStringLiteral("unknown argument ") + argument;
            return std::nullopt;
        }
    }
    if (lossyAbove) {
        // Refused with no conversion at all or with one whose mode is Off, which includes a later
        // --no-convert only if the default rule is Off.
        if (!options.conversion || options.conversion->mode == ConversionRule::Mode::Off) {
            error = QStringLiteral("--convert-lossy-above needs --convert FORMAT");
            return std::nullopt;
        }
        options.conversion->mode = ConversionRule::Mode::LosslessAndLossyAbove;
        options.conversion->lossyAboveKbps = *lossyAbove;
    }
    // Listing wins over discovering when both are given, and neither needs a device or playlists.
    if (listing) {
        options.action = Action::ListPlaylists;
    } else if (discovering) {
        options.action = Action::Discover;
    } else {
        if (device.isEmpty()) {
            error = QStringLiteral("--device HOST:PORT is required to sync");
            return std::nullopt;
        }
        // The device is checked in three steps: present, then HOST:PORT form, then a port number
        // that DevicePort accepts.
        if (!splitDevice(device, options.host, options.port)) {
            error = QStringLiteral("--device needs HOST:PORT, not ") + device;
            return std::nullopt;
        }
        if (!DevicePort::parse(options.port)) {
            error = QStringLiteral("--device needs a port from 1 to 65535, not ") + options.port;
            return std::nullopt;
        }
        if (options.playlists.isEmpty() && !options.all) {
            // --pair with no playlists and no --all pairs and stops; with playlists the action
            // stays as the options were built, and the code is kept in pairCode for the sync.
            if (!options.pairCode.isEmpty()) {
                options.action = Action::Pair;
                return options;
            }
            error = QStringLiteral("name the playlists to sync with --playlist, or use --all");
            return std::nullopt;
        }
    }
    return options;
}
