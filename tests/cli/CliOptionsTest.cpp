// quillory-sync's command line, read without starting the program.
#include "CliOptions.h"

#include <gtest/gtest.h>

namespace {

// Everything parse decided, on one line, or its error: a case compares the whole outcome.
std::string outcome(const QStringList& arguments) {
    // parse returns no options and fills error when it refuses the arguments.
    QString error;
    const std::optional<CliOptions> options = CliOptions::parse(arguments, error);
    if (!options) return "error: " + error.toStdString();
    // Names are indexed by the action's integer value, so this list must follow the enum's order,
    // with 0 as "sync" and 3 as "discover".
    const char* actions[] = {"sync", "pair", "list", "discover", "help", "version"};
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // Every field goes into one string so a case states the whole result. The pair code is added
    // only when set, so cases without pairing need not mention it.
    return QStringList{QLatin1String(actions[static_cast<int>(options->action)]),
                       "library=" + options->library,
                       "music=" + options->musicFolder,
                       "playlists=" + options->playlists.join(QLatin1Char('|')),
                       "all=" + flag(options->all),
                       "host=" + options->host,
                       "port=" + options->port,
                       "seconds=" + QString::number(options->discoverSeconds),
                       "verbose=" + flag(options->verbose),
                       "pipelining=" + flag(options->pipelining),
                       "quiet=" + flag(options->quiet)}
               .join(QLatin1Char(' '))
               .toStdString() +
           (options->pairCode.isEmpty() ? "" : " pair=" + options->pairCode.toStdString());
}

// Worked cases: "1234 5678" and "1234-5678" both become 12345678, while " - " leaves no digits and
// is refused. In "-aqd" the d comes last, so it takes the next argument. The first of --help or
// --version wins over earlier errors, but an unknown argument is reported before either. Defaults
// show as seconds=3 and pipelining=1.
TEST(CliOptionsTest, ParsesEachFormOrSaysWhatIsWrong) {
    const struct {
        QStringList arguments;
        const char* expected;
    } cases[] = {
        // Pairing alone, or before a sync; the code as people write it down.
        {{"-d", "h:1", "--pair", "1234 5678"},
         "pair library= music= playlists= all=0 host=h port=1 seconds=3 verbose=0 pipelining=1 "
         "quiet=0 pair=12345678"},
        {{"-d", "h:1", "--pair=1234-5678", "-a"},
         "sync library= music= playlists= all=1 host=h port=1 seconds=3 verbose=0 pipelining=1 "
         "quiet=0 pair=12345678"},
        {{"-d", "h:1", "--pair", " - "}, "error: --pair needs the code the device shows"},
        {{"--pair", "12345678"}, "error: --device HOST:PORT is required to sync"},
        {{"--device", "127.0.0.1:5000", "--all"},
         "sync library= music= playlists= all=1 host=127.0.0.1 port=5000 seconds=3 verbose=0 "
         "pipelining=1 quiet=0"},
        {{"--playlist", "Café Nights", "--device", "phone.local:5000", "--playlist", "Mix",
          "--playlist", "Mix"},
         "sync library= music= playlists=Café Nights|Mix|Mix all=0 host=phone.local port=5000 "
         "seconds=3 verbose=0 pipelining=1 quiet=0"},
        {{"--device", "[::1]:5000", "--all", "--library", "/m/Library.xml", "--music-folder",
          "/disk/Music", "--verbose", "--no-pipelining"},
         "sync library=/m/Library.xml music=/disk/Music playlists= all=1 host=::1 port=5000 "
         "seconds=3 verbose=1 pipelining=0 quiet=0"},
        // Listing and discovery need no device.
        {{"--list-playlists", "--library", "/m/lists"},
         "list library=/m/lists music= playlists= all=0 host= port= seconds=3 verbose=0 "
         "pipelining=1 quiet=0"},
        {{"--discover", "--seconds", "1.5"},
         "discover library= music= playlists= all=0 host= port= seconds=1.5 verbose=0 "
         "pipelining=1 quiet=0"},
        {{"--device", "nonsense", "-h"},
         "help library= music= playlists= all=0 host= port= seconds=3 verbose=0 pipelining=1 "
         "quiet=0"},
        {{"--all", "--help"},
         "help library= music= playlists= all=1 host= port= seconds=3 verbose=0 pipelining=1 "
         "quiet=0"},
        {{"--device", "nonsense", "--version", "--help"},
         "version library= music= playlists= all=0 host= port= seconds=3 verbose=0 pipelining=1 "
         "quiet=0"},
        // The short options, apart, bundled and with attached values, and "--option=value".
        {{"-d", "127.0.0.1:5000", "-p", "Mix", "-l", "/m/lists", "-q", "-v"},
         "sync library=/m/lists music= playlists=Mix all=0 host=127.0.0.1 port=5000 seconds=3 "
         "verbose=1 pipelining=1 quiet=1"},
        {{"-aqd", "127.0.0.1:5000", "-lLibrary.xml", "-pCafé Nights", "-vp", "Mix"},
         "sync library=Library.xml music= playlists=Café Nights|Mix all=1 host=127.0.0.1 "
         "port=5000 seconds=3 verbose=1 pipelining=1 quiet=1"},
        {{"--device=[::1]:5000", "--playlist=a=b", "--library=/m/x.xml", "--music-folder=/d",
          "--quiet"},
         "sync library=/m/x.xml music=/d playlists=a=b all=0 host=::1 port=5000 seconds=3 "
         "verbose=0 pipelining=1 quiet=1"},
        {{"--discover", "--seconds=2"},
         "discover library= music= playlists= all=0 host= port= seconds=2 verbose=0 "
         "pipelining=1 quiet=0"},
        // A value is taken whole, however it looks.
        {{"-d", "h:1", "-p", "-a", "--playlist", "--all", "-p", "--device=x"},
         "sync library= music= playlists=-a|--all|--device=x all=0 host=h port=1 seconds=3 "
         "verbose=0 pipelining=1 quiet=0"},
        {{"-ah"},
         "help library= music= playlists= all=1 host= port= seconds=3 verbose=0 pipelining=1 "
         "quiet=0"},

        {{}, "error: --device HOST:PORT is required to sync"},
        {{"--all"}, "error: --device HOST:PORT is required to sync"},
        {{"--device", "127.0.0.1:5000"},
         "error: name the playlists to sync with --playlist, or use --all"},
        {{"--device", "[::1]", "--all"}, "error: --device needs HOST:PORT, not [::1]"},
        {{"--device", "::1:5000", "--all"}, "error: --device needs HOST:PORT, not ::1:5000"},
        {{"--device", "nocolon", "--all"}, "error: --device needs HOST:PORT, not nocolon"},
        // A resolver would take each of these as another port (34463, 0, 80).
        {{"-d", "h:99999", "-a"}, "error: --device needs a port from 1 to 65535, not 99999"},
        {{"-d", "h:65536", "-a"}, "error: --device needs a port from 1 to 65535, not 65536"},
        {{"-d", "h:http", "-a"}, "error: --device needs a port from 1 to 65535, not http"},
        {{"-d", "[::1]:0", "-a"}, "error: --device needs a port from 1 to 65535, not 0"},
        {{"-d", "h:+80", "-a"}, "error: --device needs a port from 1 to 65535, not +80"},
        {{"--all", "--device"}, "error: --device needs a value"},
        {{"--playlist"}, "error: --playlist needs a value"},
        {{"--list-playlists", "--library"}, "error: --library needs a value"},
        {{"--list-playlists", "--music-folder"}, "error: --music-folder needs a value"},
        {{"--discover", "--seconds"}, "error: --seconds needs a value"},
        {{"--discover", "--seconds", "0"}, "error: --seconds needs a number of seconds"},
        {{"--discover", "--seconds", "-2"}, "error: --seconds needs a number of seconds"},
        {{"--discover", "--seconds", "3601"}, "error: --seconds needs a number of seconds"},
        {{"--discover", "--seconds", "soon"}, "error: --seconds needs a number of seconds"},
        {{"--all", "--everything"}, "error: unknown argument --everything"},
        // An unknown argument stops the reading: a later --help is not reached.
        {{"-x", "--help"}, "error: unknown argument -x"},
        {{"-ax", "--help"}, "error: unknown argument -x"},
        {{"--all=yes", "--help"}, "error: unknown argument --all=yes"},
        {{"--all", "-d"}, "error: -d needs a value"},
        {{"-ad"}, "error: -d needs a value"},
        {{"--all", "-p"}, "error: -p needs a value"},
        {{"--list-playlists", "-l"}, "error: -l needs a value"},
    };
    // The arguments are printed on failure so a failing case can be found in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.arguments), c.expected)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

// --no-pipelining and --resend-art each change only their own field, in either order and wherever
// they appear.
TEST(CliOptionsTest, EachSpeedChoiceHasItsOwnOption) {
    QString error;
    const struct {
        QStringList arguments;
        bool pipelining;
        bool resendArt;
    } cases[] = {
        {{"-ad", "h:1"}, true, false},
        {{"-ad", "h:1", "--no-pipelining"}, false, false},
        {{"-ad", "h:1", "--resend-art"}, true, true},
        {{"--resend-art", "--no-pipelining", "-ad", "h:1"}, false, true},
    };
    for (const auto& c : cases) {
        const std::optional<CliOptions> options = CliOptions::parse(c.arguments, error);
        ASSERT_TRUE(options) << error.toStdString();
        EXPECT_EQ(options->pipelining, c.pipelining) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options->resendArt, c.resendArt) << c.arguments.join(' ').toStdString();
    }
}

// resendAll is set only by --resend-all. The second case also mixes -n with -d and -p given
// separate values.
TEST(CliOptionsTest, ResendAllIsAskedForOnly) {
    QString error;
    for (const auto& [arguments, resend] :
         {std::pair{QStringList{"-ad", "h:1", "--resend-all"}, true},
          std::pair{QStringList{"--resend-all", "-n", "-d", "h:1", "-p", "Mix"}, true},
          std::pair{QStringList{"-ad", "h:1"}, false}}) {
        const std::optional<CliOptions> options = CliOptions::parse(arguments, error);
        ASSERT_TRUE(options) << error.toStdString();
        EXPECT_EQ(options->resendAll, resend) << arguments.join(' ').toStdString();
    }
}

// On refusal neither output is touched, which the "before" values detect. Brackets around an IPv6
// host are removed and a zone such as %eth0 is kept. An unbracketed host with several colons, an
// empty host or an empty port is refused.
TEST(CliOptionsTest, SplitsTheDeviceAddress) {
    const struct {
        const char* text;
        const char* host;  // null: refused
        const char* port;
    } cases[] = {
        {"127.0.0.1:5000", "127.0.0.1", "5000"},
        {"phone.local:80", "phone.local", "80"},
        {"[::1]:5000", "::1", "5000"},
        {"[fe80::1%eth0]:5000", "fe80::1%eth0", "5000"},
        // Split as written; parse then checks the port.
        {"host:http", "host", "http"},
        {"[::1]", nullptr, nullptr},
        {"[::1]:", nullptr, nullptr},
        {"[::1]5000", nullptr, nullptr},
        {"[::1:5000", nullptr, nullptr},
        {"[]:5000", nullptr, nullptr},
        {"::1:5000", nullptr, nullptr},
        {"fe80::1", nullptr, nullptr},
        {"host:", nullptr, nullptr},
        {":5000", nullptr, nullptr},
        {"host", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        QString host = QStringLiteral("before");
        QString port = QStringLiteral("before");
        // splitDevice only splits; "host:http" passes here and is refused later by parse's port
        // check.
        const bool split = CliOptions::splitDevice(QString::fromUtf8(c.text), host, port);
        EXPECT_EQ(split, c.host != nullptr) << c.text;
        EXPECT_EQ(host.toStdString(), c.host != nullptr ? c.host : "before") << c.text;
        EXPECT_EQ(port.toStdString(), c.port != nullptr ? c.port : "before") << c.text;
    }
}

// Keeps the help text and the parser in step in both directions for the listed options.
TEST(CliOptionsTest, HelpNamesEveryOptionTheParserTakes) {
    const QString help = CliOptions::help();
    for (const char* option : {"--device",
                               "--playlist",
                               "--all",
                               "--library",
                               "--music-folder",
                               "--list-playlists",
                               "--discover",
                               "--seconds",
                               "--no-pipelining",
                               "--resend-art",
                               "--verbose",
                               "--quiet",
                               "--help",
                               "--version",
                               "--dry-run",
                               "-d",
                               "-p",
                               "-a",
                               "-n",
                               "-l",
                               "-v",
                               "-q",
                               "-h"}) {
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
        // Each one is read, not refused as unknown.
        QString error;
        // The result is ignored. "1" only gives value-taking options their value, and other errors
        // such as a missing device are allowed here.
        CliOptions::parse({QLatin1String(option), QStringLiteral("1")}, error);
        // Only the unknown-argument message counts as a failure.
        EXPECT_NE(error, QStringLiteral("unknown argument ") + QLatin1String(option)) << option;
    }
}

// The help is read on terminals of 80 columns.
TEST(CliOptionsTest, HelpFitsEightyColumnsAndVersionNamesTheProgram) {
    // The help has to run to more than 20 lines. The length check counts QString units per line.
    const QStringList lines = CliOptions::help().split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 20);
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
    }
    // The version text ends with a newline.
    EXPECT_EQ(CliOptions::version().toStdString(),
              std::string("quillory-sync ") + QUILLORY_VERSION_TEXT + "\n");
}

}  // namespace
