// quillory-sync end to end: the real program against the reference device server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <random>

#include "Announcer.h"
#include "support/DatagramSender.h"
#include "support/DeviceFixture.h"
#include "support/PrivateNetwork.h"
#include "support/ScriptedPeer.h"

namespace {

using testsupport::DeviceFixture;
using testsupport::readFile;
using testsupport::TempDir;

// Folder of the sample library, given by a build-time macro; the tests read its Library.xml and
// compare device files with the originals under its music/ folder.
const QString kSample = QStringLiteral(QUILLORY_SAMPLE_LIBRARY);

// Fixture whose home and temp folders are new for each test, so the working folder, cache, log and
// pairing keys start empty; the runs within one test share them, which is how a second sync sees
// what the first one cached.
class QuillorySyncTest : public testing::Test {
  protected:
    // Starts quillory-sync with its own home and temporary folders.
    void start(QProcess& process, const QStringList& arguments) {
        // Starts from the caller's environment so variables not overridden below, such as PATH,
        // still reach the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With HOME here, the working folder the tests inspect is home/quillory, inside this
        // test's own folder.
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
        environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.path().string()));
        // Cache and data folders also point into the test's home; the pairing keys are later
        // looked for under .local/share.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           QString::fromStdString(home.file(".cache")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QString::fromStdString(home.file(".local/share")));
        // Dropped so a value set in the calling shell does not reach the program; every test names
        // its library by argument.
        environment.remove(QStringLiteral("QUILLORY_LIBRARY"));
        process.setProcessEnvironment(environment);
        // The program under test, whose path is given at build time.
        process.start(QStringLiteral(QUILLORY_SYNC_BIN), arguments);
        // An ASSERT in a void helper only leaves this helper; the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(process.waitForStarted());
    }

    // Exit status and the whole of standard output and standard error of one finished run, decoded
    // as UTF-8.
    struct Run {
        int status;
        QString out;
        QString err;
    };
    // Runs the program to the end and collects its output; both streams are read only after it
    // finishes.
    Run run(const QStringList& arguments) {
        QProcess process;
        start(process, arguments);
        // Waits at most 60 s; on a timeout the failure is recorded and the test goes on with what
        // was read by then.
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QStringList syncTo(DeviceFixture& device, const QString& library) {
        return {QStringLiteral("--library"), library, QStringLiteral("--device"),
                QStringLiteral("127.0.0.1:") + QString::fromStdString(device.port()),
                QStringLiteral("--all")};
    }

    // Home of the program for this test; the working folder, log and cache are looked for under
    // it.
    TempDir home;
    // Temporary folder of the program, apart from the home.
    TempDir temp;
};

TEST_F(QuillorySyncTest, SyncsTheSampleLibraryThenSendsNothing) {
    DeviceFixture device;
    // First sync into an empty device: every track and playlist is sent.
    const Run first = run(syncTo(device, kSample + QStringLiteral("/Library.xml")));
    // On failure, the program's standard error is printed with the assertion.
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // Not on a terminal: one plain line per report.
    EXPECT_TRUE(first.out.contains(QStringLiteral("  0% Connecting to database..\n")));
    // The last progress line reaches 100% and names the last file sent.
    EXPECT_TRUE(first.out.contains(QStringLiteral("100% 01 Dusk's Opening.ogg\n")));

    // Ends in a slash so each source path below can be appended as is.
    const std::string music = QString(kSample + QStringLiteral("/music/")).toStdString();
    // Maps each path on the device to the bytes stored there.
    const std::map<std::string, std::string> tree = device.tree();
    // Device path to source path: the two differ for the Day-Night tracks, whose folders are
    // renamed, for cover.jpg, which arrives as AlbumArt.jpg, and for the track under Unknown
    // Artist, which lands under unknown/Field Recordings.
    const std::map<std::string, std::string> sources{
        {"Aurora Tones/Northern Lights/01 First Light.mp3",
         "Aurora Tones/Northern Lights/01 First Light.mp3"},
        {"Aurora Tones/Northern Lights/02 Rock'n'Roll: Take 1.mp3",
         "Aurora Tones/Northern Lights/02 Rock'n'Roll: Take 1.mp3"},
        {"Day_Night Ensemble/Dusk_ Live_Unplugged/01 Dusk's Opening.ogg",
         "Day-Night Ensemble/Dusk - Live/01 Dusk's Opening.ogg"},
        {"Day_Night Ensemble/Dusk_ Live_Unplugged/02 Evening [Reprise].opus",
         "Day-Night Ensemble/Dusk - Live/02 Evening [Reprise].opus"},
        {"Day_Night Ensemble/Dusk_ Live_Unplugged/AlbumArt.jpg",
         "Day-Night Ensemble/Dusk - Live/cover.jpg"},
        {"Sigrún Ó/Kyrrð/01 Þögn.flac", "Sigrún Ó/Kyrrð/01 Þögn.flac"},
        {"Sigrún Ó/Kyrrð/02 Über the Fjord.flac", "Sigrún Ó/Kyrrð/02 Über the Fjord.flac"},
        {"unknown/Field Recordings/Untitled Hum.ogg", "Unknown Artist/Untitled Hum.ogg"},
    };
    // Each expected file is there exactly once and is a byte-for-byte copy of its source.
    for (const auto& [onDevice, source] : sources) {
        ASSERT_EQ(tree.count(onDevice), 1u) << onDevice;
        EXPECT_EQ(tree.at(onDevice), readFile(music + source)) << onDevice;
    }
    // Only the names are collected, so the full set can be compared: nothing but these 13 files
    // may be on the device.
    std::set<std::string> names;
    for (const auto& [name, bytes] : tree) names.insert(name);
    // The two AlbumArt.jpg files not in the map above are checked only by name, and the three
    // playlists are named from the library, with ':' in "Focus: Deep Work" turned into '_'.
    EXPECT_EQ(names, (std::set<std::string>{
                         "Aurora Tones/Northern Lights/01 First Light.mp3",
                         "Aurora Tones/Northern Lights/02 Rock'n'Roll: Take 1.mp3",
                         "Aurora Tones/Northern Lights/AlbumArt.jpg",
                         "Day_Night Ensemble/Dusk_ Live_Unplugged/01 Dusk's Opening.ogg",
                         "Day_Night Ensemble/Dusk_ Live_Unplugged/02 Evening [Reprise].opus",
                         "Day_Night Ensemble/Dusk_ Live_Unplugged/AlbumArt.jpg",
                         "Sigrún Ó/Kyrrð/01 Þögn.flac", "Sigrún Ó/Kyrrð/02 Über the Fjord.flac",
                         "Sigrún Ó/Kyrrð/AlbumArt.jpg", "playlists/Café Nights.m3u",
                         "playlists/Focus_ Deep Work.m3u", "playlists/Morning Mix.m3u",
                         "unknown/Field Recordings/Untitled Hum.ogg"}));
    // A playlist is an #EXTM3U header, then one "./" path per track relative to the device root,
    // with no newline after the last.
    EXPECT_EQ(tree.at("playlists/Focus_ Deep Work.m3u"),
              "#EXTM3U\n./Sigrún Ó/Kyrrð/01 Þögn.flac\n./Sigrún Ó/Kyrrð/02 Über the Fjord.flac"
              "\n./unknown/Field Recordings/Untitled Hum.ogg");
    // Seven syncmedia commands for the seven tracks; the three album-art files add none.
    EXPECT_EQ(device.commands("syncmedia"), 7u);

    // Same library and device again, with the cache the first run left in the shared home.
    const Run second = run(syncTo(device, kSample + QStringLiteral("/Library.xml")));
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    // Still seven: the second run sent no track.
    EXPECT_EQ(device.commands("syncmedia"), 7u);
    // The device holds exactly the same files with the same bytes.
    EXPECT_EQ(device.tree(), tree);
    // The engine's log went to the working folder, not through the progress lines.
    EXPECT_FALSE(second.out.contains(QStringLiteral("WIFITRANSFER")));
    // The log file sits in the working folder under the test's home.
    EXPECT_TRUE(readFile(home.file("quillory/quillory-sync.log"))
                    .find("Synchronizer : Finished syncing..") != std::string::npos);
}

// Standard error is for the program's own messages: the log of the library, the environment
// and the engine goes to the log file, or to standard error only when asked for.
TEST_F(QuillorySyncTest, StandardErrorCarriesOnlyTheProgramsOwnMessages) {
    // The device is there only for the sync below; the listing does not contact it.
    DeviceFixture device;
    const QString xml = kSample + QStringLiteral("/Library.xml");
    // A fresh home: the working folder and its cache are made in this run, which is logged.
    const Run listing = run({QStringLiteral("--list-playlists"), QStringLiteral("-l"), xml});
    // Status 0 for a listing, with standard error empty even though this first run creates the
    // working folder and logs it.
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err.toStdString(), "");
    // Second run in the same home: the cache now exists, and this sync too must keep standard
    // error empty.
    const Run sync = run(syncTo(device, xml));
    ASSERT_EQ(sync.status, 0) << sync.err.toStdString();
    EXPECT_EQ(sync.err.toStdString(), "");
    const std::string log = readFile(home.file("quillory/quillory-sync.log"));
    // The environment's message went to the log file instead of standard error.
    EXPECT_NE(log.find("quillory.environment: Installing the empty cache"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Synchronizer : Finished syncing.."), std::string::npos) << log;

    // Size of the log after the two quiet runs; the verbose run must leave it at exactly this
    // size.
    const std::size_t logged = log.size();
    // The same sync with --verbose appended.
    const Run verbose = run(syncTo(device, xml) << QStringLiteral("--verbose"));
    ASSERT_EQ(verbose.status, 0) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains(QStringLiteral("Synchronizer : Finished syncing..")))
        << verbose.err.toStdString();
    // The library's messages reach standard error too, not only the engine's.
    EXPECT_TRUE(verbose.err.contains(QStringLiteral("quillory.library: Playlists -")))
        << verbose.err.toStdString();
    // Same size as before: with --verbose the log went to standard error instead of the file, not
    // to both.
    EXPECT_EQ(readFile(home.file("quillory/quillory-sync.log")).size(), logged);
}

TEST_F(QuillorySyncTest, QuietPrintsNothingButSyncs) {
    DeviceFixture device;
    TempDir library;
    // A library given as a folder of playlists: the m3u path is relative to the playlist's own
    // folder, so ../music/one.mp3 names the file written here.
    library.write("music/one.mp3", "one");
    library.write("lists/Mix.m3u", "../music/one.mp3\n");
    // --library names the folder of playlists, and -q is appended to the usual sync arguments.
    const QStringList arguments = syncTo(device, QString::fromStdString(library.file("lists")))
                                  << QStringLiteral("-q");
    const Run quiet = run(arguments);
    EXPECT_EQ(quiet.status, 0) << quiet.err.toStdString();
    // With -q neither stream carries anything on success.
    EXPECT_EQ(quiet.out.toStdString(), "");
    EXPECT_EQ(quiet.err.toStdString(), "");
    // The three-byte file, with nothing else to go by, lands under unknown/unknown with its own
    // name.
    EXPECT_EQ(device.tree().at("unknown/unknown/one.mp3"), "one");

    // Only the line naming the device costs a handshake of quillory-sync's own: the same sync
    // without -q makes exactly one more.
    const std::size_t quietHandshakes = device.commands("version");
    // Same sync without -q; everything is already on the device.
    const Run named = run(syncTo(device, QString::fromStdString(library.file("lists"))));
    EXPECT_EQ(named.status, 0) << named.err.toStdString();
    EXPECT_TRUE(named.out.startsWith(QStringLiteral("Connected to "))) << named.out.toStdString();
    // The second run repeats the quiet run's handshakes and adds one; for 2 quiet handshakes the
    // total is 2 + 2 + 1 = 5.
    EXPECT_EQ(device.commands("version"), 2 * quietHandshakes + 1);
}

TEST_F(QuillorySyncTest, ConnectionFailureSaysWhatToCheck) {
    // A port taken from a fixture that goes out of scope at once; the test then expects a
    // connection there to be refused.
    std::string closedPort;
    {
        DeviceFixture gone;
        closedPort = gone.port();
    }
    // The short forms of the options; -q shows that the error is printed even when quiet.
    const Run refused = run({QStringLiteral("-l"), kSample + QStringLiteral("/Library.xml"),
                             QStringLiteral("-a"), QStringLiteral("-q"), QStringLiteral("-d"),
                             QStringLiteral("127.0.0.1:") + QString::fromStdString(closedPort)});
    // 3 is the status for a connection error, as SyncFailureTest also checks.
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out.toStdString(), "");
    // The whole of standard error: program name, code, the system's message, then the explanation
    // after an em dash, ending in one newline.
    EXPECT_EQ(refused.err.toStdString(),
              "quillory-sync: error_connect: Connection refused \u2014 is the app open on the "
              "phone, and on the same Wi-Fi?\n");
}

TEST_F(QuillorySyncTest, CtrlCCancelsAndTheNextSyncCompletes) {
    DeviceOptions slow;
    // A device fault on syncmedia that slows the upload, so it is still going on when the signal
    // comes.
    slow.fault.parse("slow:syncmedia:2000000");
    DeviceFixture device(slow);
    TempDir library;
    // Far larger than the socket buffers, so that the file is still being sent at the Ctrl-C.
    std::string big(24 * 1024 * 1024, '\0');
    // Fixed seed, so every run writes the same content.
    std::mt19937 random(7);
    for (char& byte : big) byte = static_cast<char>(random());
    library.write("music/big.mp3", big);
    library.write("music/small.mp3", "small");
    // big.mp3 comes first in the playlist, so it is being sent when its name shows up.
    library.write("lists/Mix.m3u", "../music/big.mp3\n../music/small.mp3\n");
    const QString lists = QString::fromStdString(library.file("lists"));

    // Started directly rather than through run(), because the test must act while the program is
    // still running.
    QProcess process;
    start(process, syncTo(device, lists));
    QByteArray seen;
    // Reads progress lines until one ends in big.mp3, or until 20 s pass without new output.
    while (!seen.contains("big.mp3\n") && process.waitForReadyRead(20000)) {
        seen += process.readAllStandardOutput();
    }
    ASSERT_TRUE(seen.contains("big.mp3\n")) << seen.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    // 130 is the status for a cancelled sync, as the SyncFailureTest table also has.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(
        process.readAllStandardError().contains("error_cancel: operation canceled by user.."));
    // The server notices the cancelled upload only when it next reads; the partial file goes
    // when it lets that client go.
    ASSERT_TRUE(device.device().waitUntilIdle(std::chrono::seconds(20)));
    // Nothing of the cancelled file under its name, and no partial file either.
    for (const auto& [name, bytes] : device.tree()) {
        EXPECT_EQ(name.find("big"), std::string::npos) << name;
        EXPECT_EQ(name.find(".quillory-part"), std::string::npos) << name;
    }

    // The next sync after the cancel, against the same device and the cache it left.
    const Run again = run(syncTo(device, lists));
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    const std::map<std::string, std::string> tree = device.tree();
    // Exactly one copy of the big file, at the usual place for a file with no artist or album.
    ASSERT_EQ(tree.count("unknown/unknown/big.mp3"), 1u);
    // Compared with == inside EXPECT_TRUE, so a mismatch reports false instead of printing two 24
    // MiB strings.
    EXPECT_TRUE(tree.at("unknown/unknown/big.mp3") == big);
    EXPECT_EQ(tree.at("unknown/unknown/small.mp3"), "small");
}

TEST_F(QuillorySyncTest, DeclinedFilesAreNamedSkippedAndOfferedAgain) {
    DeviceOptions declining;
    // The device answers the first syncmedia with a response other than success.
    declining.fault.parse("other-response:syncmedia");  // the first track offered
    DeviceFixture device(declining);
    TempDir library;
    library.write("music/one.mp3", "one");
    library.write("music/two.mp3", "two");
    library.write("lists/Mix.m3u", "../music/one.mp3\n../music/two.mp3\n");
    const QString lists = QString::fromStdString(library.file("lists"));

    // A declined file does not fail the sync: the status is still 0.
    const Run first = run(syncTo(device, lists));
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // The summary counts one declined file, and the closing lines name each declined file by its
    // device path so the user can see which ones come back.
    EXPECT_TRUE(first.out.endsWith(
        QStringLiteral("Summary: 1 track sent, 0 deleted from the device, 0 already there, 0 "
                       "skipped (unreadable), 1 declined by the device.\n"
                       "Sync finished, but the device declined 1 files; the next sync offers them "
                       "again:\n  unknown/unknown/one.mp3\n")))
        << first.out.toStdString();
    // The declined file was not stored on the device.
    EXPECT_EQ(device.tree().count("unknown/unknown/one.mp3"), 0u);
    EXPECT_EQ(device.tree().count("unknown/unknown/two.mp3"), 1u);  // the sync went on

    // Second sync: the first offer was declined, so this one offers one.mp3 again.
    const Run second = run(syncTo(device, lists));
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    // The device now holds both tracks of the one playlist.
    EXPECT_TRUE(second.out.contains(QStringLiteral("2 tracks of the 1 playlists")))
        << second.out.toStdString();
    // one.mp3 was sent this time and two.mp3 was already there from the first run.
    EXPECT_TRUE(
        second.out.contains(QStringLiteral("Summary: 1 track sent, 0 deleted from the "
                                           "device, 1 already there,")));
    EXPECT_EQ(device.tree().at("unknown/unknown/one.mp3"), "one");
}

// The last line counts what the device holds, not the tracks asked for: a track whose file is
// missing here is not among them.
TEST_F(QuillorySyncTest, TheLastLineCountsWhatTheDeviceHolds) {
    DeviceFixture device;
    TempDir library;
    library.write("music/one.mp3", "one");
    // gone.mp3 is never written, so one of the two listed tracks has no file here.
    library.write("lists/Mix.m3u", "../music/one.mp3\n../music/gone.mp3\n");
    const Run synced = run(syncTo(device, QString::fromStdString(library.file("lists"))));
    ASSERT_EQ(synced.status, 0) << synced.err.toStdString();
    // The leading space keeps a larger count ending in 1, such as 21, from matching.
    EXPECT_TRUE(synced.out.contains(QStringLiteral(" 1 tracks of the 1 playlists")))
        << synced.out.toStdString();
    // The track whose file exists still reaches the device.
    EXPECT_EQ(device.tree().count("unknown/unknown/one.mp3"), 1u);
}

// A music drive that is not mounted leaves the playlists readable and their files gone: the
// device keeps what it has, and without most of the files nothing is done at all.
TEST_F(QuillorySyncTest, MissingMusicKeepsTheDevicesCopies) {
    DeviceFixture device;
    TempDir library;
    library.write("drive/one.mp3", "one");
    library.write("drive/two.mp3", "two");
    library.write("drive/three.mp3", "three");
    // All three tracks live under drive/, which the test later takes away in part and then whole.
    library.write("lists/Mix.m3u", "../drive/one.mp3\n../drive/two.mp3\n../drive/three.mp3\n");
    const QStringList arguments = syncTo(device, QString::fromStdString(library.file("lists")));
    // First sync fills the device with all three tracks.
    ASSERT_EQ(run(arguments).status, 0);
    const auto before = device.tree();

    // One of the three files vanishes, while the other two remain.
    std::filesystem::remove(library.file("drive/two.mp3"));
    const Run one = run(arguments);
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    // The missing file is counted and said to be kept on the device.
    EXPECT_TRUE(one.out.contains(QStringLiteral("1 missing locally (kept on the device)")))
        << one.out.toStdString();
    // The device is unchanged: two.mp3 stays there though it is missing here.
    EXPECT_EQ(device.tree(), before);

    // Now the whole folder is gone, as for a music drive that is not mounted.
    std::filesystem::rename(library.file("drive"), library.file("unplugged"));
    const Run all = run(arguments);
    // 9 is the status for missing music: the sync stops instead of deleting the tracks from the
    // device.
    EXPECT_EQ(all.status, 9);
    // The message names the folder that the playlists point into.
    EXPECT_TRUE(all.err.contains(QString::fromStdString(library.file("drive") + " is missing")))
        << all.err.toStdString();
    // Nothing on the device was touched by the failed run.
    EXPECT_EQ(device.tree(), before);
}

TEST_F(QuillorySyncTest, DryRunListsWhatTheSyncThenDoesAndChangesNothing) {
    DeviceFixture device;
    TempDir library;
    library.write("music/one.mp3", "one");
    library.write("music/two.mp3", "two");
    library.write("music/three.mp3", "three");
    library.write("lists/Mix.m3u", "../music/one.mp3\n../music/two.mp3\n");
    // three.mp3 is on the device only through the Other playlist at first.
    library.write("lists/Other.m3u", "../music/three.mp3\n");
    const QString lists = QString::fromStdString(library.file("lists"));
    // First sync of both playlists, so all three tracks are on the device.
    ASSERT_EQ(run(syncTo(device, lists)).status, 0);
    // Mix now holds one and three; two is in no playlist chosen below.
    library.write("lists/Mix.m3u", "../music/one.mp3\n../music/three.mp3\n");
    // Snapshots of the device tree, the cache's bytes and the length of the command log, to show
    // the dry run changes none and to count only later commands.
    const std::map<std::string, std::string> before = device.tree();
    const std::string cache = readFile(home.file("quillory/db.s3db"));
    const std::size_t logged = device.commandLog().size();

    QStringList mixOnly = syncTo(device, lists);
    // Only Mix is chosen: --all is replaced by --playlist, and the playlist name follows it.
    mixOnly.replace(mixOnly.indexOf(QStringLiteral("--all")), QStringLiteral("--playlist"));
    mixOnly << QStringLiteral("Mix");
    // -n asks for a dry run of the same sync.
    const Run dry = run(mixOnly + QStringList{QStringLiteral("-n")});
    ASSERT_EQ(dry.status, 0) << dry.err.toStdString();
    // Expected plan: two.mp3 is in no chosen playlist, so 1 deletion; one and three are already
    // there, so 0 sent and 2 left in place.
    EXPECT_TRUE(dry.out.contains(
        QStringLiteral("Dry run: nothing was changed on the device or in the cache.\n"
                       "A sync would delete 1 files from the device:\n"
                       "  unknown/unknown/two.mp3\n"
                       "A sync would send 0 files:\n"
                       "A sync would also replace the device's playlists with the 1 chosen ones, "
                       "leave 2 tracks that are already there and skip 0 that cannot be read.\n")))
        << dry.out.toStdString();
    // The dry run changed neither the device nor the cache, and sent no delete.
    EXPECT_EQ(device.tree(), before);
    EXPECT_EQ(readFile(home.file("quillory/db.s3db")), cache);
    EXPECT_EQ(DeviceFixture::countCommands(device.commandLog().substr(logged), "delete"), 0u);

    // The real sync of Mix alone, which now carries out the plan.
    ASSERT_EQ(run(mixOnly).status, 0);
    // Commands since the snapshot: the dry run sent no delete, so the one counted here is the real
    // run's.
    const std::string synced = device.commandLog().substr(logged);
    EXPECT_EQ(DeviceFixture::countCommands(synced, "delete"), 1u);
    // The delete names the file by its file name only.
    EXPECT_NE(synced.find("\"filename\" : \"two.mp3\""), std::string::npos);
    // Nothing sent: three.mp3 was already on the device.
    EXPECT_EQ(DeviceFixture::countCommands(synced, "syncmedia"), 0u);
}

// A Library.xml exported on Windows names its tracks under that machine's music folder; with
// --music-folder they are found by the same relative path here.
TEST_F(QuillorySyncTest, LibraryFromAnotherComputerSyncsFromTheMusicFolder) {
    TempDir library;
    // The track's path below disk/ matches its path below the exported Music Folder.
    library.write("disk/Music/Band/Record/01 Song.mp3", "song");
    // The Location starts with the Music Folder; the rest, Music/Band/Record/01%20Song.mp3, is
    // decoded and looked for below the folder given by --music-folder.
    const QString xml = QString::fromStdString(library.write(
        "export/Library.xml",
        "<plist><dict><key>Music Folder</key>"
        "<string>file://localhost/C:/Users/Name/Music/iTunes/iTunes%20Media/</string>"
        "<key>Tracks</key><dict><key>7</key><dict><key>Artist</key><string>Band</string>"
        "<key>Album</key><string>Record</string><key>Location</key><string>file://localhost/"
        "C:/Users/Name/Music/iTunes/iTunes%20Media/Music/Band/Record/01%20Song.mp3</string>"
        "</dict></dict><key>Playlists</key><array><dict><key>Name</key><string>Mix</string>"
        "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>7</integer></dict>"
        "</array></dict></array></dict></plist>"));
    DeviceFixture device;
    const Run sync =
        run(syncTo(device, xml) + QStringList{QStringLiteral("--music-folder"),
                                              QString::fromStdString(library.file("disk"))});
    ASSERT_EQ(sync.status, 0) << sync.err.toStdString();
    // The device path comes from the Artist and Album keys and the file name.
    EXPECT_EQ(device.tree().at("Band/Record/01 Song.mp3"), "song");
}

TEST_F(QuillorySyncTest, ErrorsAndListing) {
    const QString xml = kSample + QStringLiteral("/Library.xml");
    // Never written, so reading it fails.
    const QString missing = QString::fromStdString(home.file("missing.xml"));
    TempDir libraries;
    // An existing folder with no playlists in it.
    std::filesystem::create_directories(libraries.file("lists"));
    const QString empty = QString::fromStdString(libraries.file("lists"));
    // A library file cut off in the middle.
    const QString cut =
        QString::fromStdString(libraries.write("Cut.xml", "<plist><dict><key>Tracks</key><dict>"));
    // An empty playlist file, still readable, listed as Mix.
    libraries.write("part/Mix.m3u", "");
    const QString part = QString::fromStdString(libraries.file("part"));
    // A damaged playlist file in the same folder as Mix.m3u.
    const QString bad =
        QString::fromStdString(libraries.write("part/Bad.xspf", "<playlist><trackList>"));
    // A port that nobody listens on once its fixture is gone.
    std::string closedPort;
    {
        DeviceFixture gone;
        closedPort = gone.port();
    }
    const QString nobody = QStringLiteral("127.0.0.1:") + QString::fromStdString(closedPort);
    // A live device that must receive no command in any case below.
    DeviceFixture device;
    const QString live = QStringLiteral("127.0.0.1:") + QString::fromStdString(device.port());

    // Every library problem is an error before anything reaches the device: a missing library,
    // a library without playlists (--all would otherwise empty the device), an unknown name.
    const struct {
        // Names the case in failure messages.
        const char* what;
        QStringList arguments;
        // Expected exit status: 2 for library and argument problems, 3 when the connection is
        // refused.
        int status;
        QString out;      // all of standard output
        QStringList err;  // each found in standard error
    } cases[] = {
        {"listing",
         {"--list-playlists", "--library", xml},
         0,
         QStringLiteral("Morning Mix\nFocus: Deep Work\nCafé Nights\n"),
         {}},
        // A damaged playlist file of a folder is named; the others are read.
        {"listing a folder with a damaged playlist",
         {"--list-playlists", "--library", part},
         0,
         QStringLiteral("Mix\n"),
         {QStringLiteral("quillory-sync: left out, cannot be read: ") + bad +
          QStringLiteral(": ")}},
        {"listing a missing library",
         {"--list-playlists", "--library", missing},
         2,
         {},
         {QStringLiteral("quillory-sync: cannot read the music library: ")}},
        {"a missing library",
         {"--library", missing, "--all", "--device", live},
         2,
         {},
         {QStringLiteral("quillory-sync: cannot read the music library: "),
          QStringLiteral("Nothing was sent.")}},
        {"a library without playlists",
         {"--library", empty, "--all", "--device", live},
         2,
         {},
         {QStringLiteral("quillory-sync: the music library %1 has no playlists. Nothing was "
                         "sent.")
              .arg(empty)}},
        // A damaged library names the file and what is wrong with it.
        {"a damaged library",
         {"--library", cut, "--all", "--device", live},
         2,
         {},
         {cut + QStringLiteral(": "), QStringLiteral("Nothing was sent.")}},
        {"an unknown playlist",
         {"--library", xml, "--device", live, "--playlist", "No Such List"},
         2,
         {},
         {QStringLiteral(
             "quillory-sync: the library has no playlist \"No Such List\". Nothing was sent.")}},
        {"a known and an unknown playlist",
         {"--library", xml, "--playlist", "Morning Mix", "--playlist", "Gone", "--device", live},
         2,
         {},
         {QStringLiteral("quillory-sync: the library has no playlist \"Gone\". Nothing was "
                         "sent.")}},
        {"nobody listening",
         {"--library", xml, "--device", nobody, "--playlist", "Morning Mix"},
         3,
         {},
         {QStringLiteral("quillory-sync: error_connect: Connection refused")}},
        {"an address without a port",
         {"--device", "nocolon", "--all"},
         2,
         {},
         {QStringLiteral("quillory-sync: --device needs HOST:PORT, not nocolon\n"
                         "Try quillory-sync --help.")}},
        {"an IPv6 address without a port",
         {"--device", "[::1]", "--all"},
         2,
         {},
         {QStringLiteral("quillory-sync: --device needs HOST:PORT, not [::1]")}},
        {"an unknown argument",
         {"--library", xml, "--everything"},
         2,
         {},
         {QStringLiteral("quillory-sync: unknown argument --everything")}},
    };
    // Every case runs with the same home, so a later case sees what the earlier ones left in the
    // working folder.
    for (const auto& c : cases) {
        const Run ran = run(c.arguments);
        EXPECT_EQ(ran.status, c.status) << c.what << ": " << ran.err.toStdString();
        // All of standard output is compared; an empty expectation means the run prints nothing
        // there.
        EXPECT_EQ(ran.out.toStdString(), c.out.toStdString()) << c.what;
        // Each fragment must appear somewhere in standard error, in any order.
        for (const QString& text : c.err) {
            EXPECT_TRUE(ran.err.contains(text))
                << c.what << ": " << text.toStdString() << " not in " << ran.err.toStdString();
        }
        // Not a command, not a file reached the device.
        EXPECT_EQ(device.commandLog(), "") << c.what;
        // Checked after every case, including the one aimed at the closed port.
        EXPECT_TRUE(device.tree().empty()) << c.what;
    }

    // --help succeeds and mentions the discovery option.
    const Run help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--discover")));
}

TEST_F(QuillorySyncTest, DiscoversAnnouncingDevices) {
    // Skipped outside a private network namespace, where joining a multicast group could reach
    // other machines.
    if (!testsupport::inPrivateNetwork()) {
        GTEST_SKIP()
            << "joins a multicast group: run in a private network namespace (scripts/test)";
    }
    // Two announcers under the same name at different ports.
    Announcer phone("127.0.0.1", 5123, "Kitchen Phone", 0.1, 0, "");
    Announcer other("127.0.0.1", 5124, "Kitchen Phone", 0.1, 0, "");
    // Listens for announcements for 1.5 seconds.
    const Run found =
        run({QStringLiteral("--discover"), QStringLiteral("--seconds"), QStringLiteral("1.5")});
    EXPECT_EQ(found.status, 0) << found.err.toStdString();
    // Each host and port once, however often it announced.
    QStringList lines = found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    // One line per host and port: the name, a tab, then HOST:PORT; two devices of the same name
    // are both listed.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Kitchen Phone\t127.0.0.1:5123"),
                                  QStringLiteral("Kitchen Phone\t127.0.0.1:5124")}));
}

// A forged announcement is listed at the address it came from, a datagram sent straight to the
// port is none, and a name's control characters and reordering marks never reach the terminal.
TEST_F(QuillorySyncTest, DiscoverListsSendersWithNamesFitForATerminal) {
    if (!testsupport::inPrivateNetwork()) {
        GTEST_SKIP()
            << "joins a multicast group: run in a private network namespace (scripts/test)";
    }
    const testsupport::DatagramSender direct(
        "127.0.0.7", {{"127.0.0.1", 4446, R"({"ip":"127.0.0.7","port":5123,"product":"U"})"}});
    const testsupport::DatagramSender forged(
        "127.0.0.5",
        {{"230.0.0.1", 4446,
          R"({"ip":"10.9.9.9","port":22,"product":"Alice's \u001b]0;TITLE\u0007\u202Egnp.exe"})"}});
    const Run found =
        run({QStringLiteral("--discover"), QStringLiteral("--seconds"), QStringLiteral("1")});
    EXPECT_EQ(found.status, 0) << found.err.toStdString();
    // One line: the sender's own address with the claimed port, and the name with its escape, bell
    // and U+202E removed while the printable characters stay.
    EXPECT_EQ(found.out, QStringLiteral("Alice's ]0;TITLEgnp.exe\t127.0.0.5:22\n"));
}

// A device's words reach the terminal in the error message, -q or not; its control characters
// are written out there and in the log.
TEST_F(QuillorySyncTest, DeviceRepliesReachTheTerminalWrittenOut) {
    // A peer that answers with a single failure line whose reason carries an escape, a bell and
    // U+009B.
    testsupport::ScriptedPeer device(
        "{\"response\":\"fail\",\"reason\":\"\\u001b]0;TITLE\\u0007\\u009b2J\"}\n", true);
    // -q, yet the device's reason must still reach standard error.
    const Run refused = run({QStringLiteral("-q"), QStringLiteral("--library"),
                             kSample + QStringLiteral("/Library.xml"), QStringLiteral("--device"),
                             QStringLiteral("127.0.0.1:") + QString::fromStdString(device.port()),
                             QStringLiteral("--all")});
    EXPECT_NE(refused.status, 0);
    // Standard error shows each control character as a \x escape of its code point, so U+009B
    // appears as \x9b.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("\\x1b]0;TITLE\\x07\\x9b2J")))
        << refused.err.toStdString();
    const std::string log = readFile(home.file("quillory/quillory-sync.log"));
    // The log writes each UTF-8 byte of U+009B instead, so it appears as \xc2\x9b.
    EXPECT_NE(log.find("\\x1b]0;TITLE\\x07\\xc2\\x9b2J"), std::string::npos) << log;
    // Neither the terminal output nor the log holds any of the raw control characters.
    for (const std::string& text : {refused.out.toStdString() + refused.err.toStdString(), log}) {
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    }
}

// What quillory-sync keeps in the working folder (the cache, the log, what it read from each
// track file) is for its user's eyes only, whatever an earlier version left there.
TEST_F(QuillorySyncTest, KeepsTheWorkingFolderToItsUser) {
    // Permission bits of a path; info is zeroed, so a path that cannot be read gives 0 and fails
    // the comparison.
    const auto mode = [](const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    // The working folder and the three files it must hold after a sync.
    const std::string working = home.file("quillory");
    const std::vector<std::string> files{working + "/db.s3db", working + "/quillory-sync.log",
                                         working + "/track-info.s3db"};
    DeviceFixture device;
    // With umask 022 files would default to 0644 and folders to 0755, so 0600 and 0700 below must
    // be set by the program itself.
    const mode_t previous = ::umask(022);
    const Run sync = run(syncTo(device, kSample + QStringLiteral("/Library.xml")));
    ASSERT_EQ(sync.status, 0) << sync.err.toStdString();
    // Only the user may enter the working folder.
    EXPECT_EQ(mode(working), 0700u);
    for (const std::string& file : files) EXPECT_EQ(mode(file), 0600u) << file;

    ::chmod(working.c_str(), 0755);
    for (const std::string& file : files) ::chmod(file.c_str(), 0644);
    // Even a listing run, which sends nothing, tightens them again.
    const Run listing = run({QStringLiteral("--list-playlists"), QStringLiteral("--library"),
                             kSample + QStringLiteral("/Library.xml")});
    EXPECT_EQ(listing.status, 0) << listing.err.toStdString();
    EXPECT_EQ(mode(working), 0700u);
    for (const std::string& file : files) EXPECT_EQ(mode(file), 0600u) << file;
    ::umask(previous);
}

}  // namespace

namespace {

TEST_F(QuillorySyncTest, PairsWithTheCodeThenSyncsWithoutIt) {
    // A device that requires pairing before it accepts a sync.
    DeviceFixture device({}, {.root = {}, .pairing = true});
    const QStringList sync = syncTo(device, kSample + QStringLiteral("/Library.xml"));
    // Pairing alone: a device and --pair, with no library.
    const QStringList pairOnly = {
        QStringLiteral("--device"),
        QStringLiteral("127.0.0.1:") + QString::fromStdString(device.port()),
        QStringLiteral("--pair")};
    // The code the device opens for pairing, used by the third and fifth runs.
    const std::string code = device.device().issuePairingCode();
    // Each run in order: its arguments, exit status and what it says.
    const struct {
        QStringList arguments;
        int status;
        QString says;
    } runs[] = {
        {sync, 11, QStringLiteral("error_pairing: this device needs pairing")},
        {pairOnly + QStringList{QStringLiteral("1234-5678")}, 11,
         QStringLiteral("the pairing code was not accepted")},
        {sync + QStringList{QStringLiteral("--pair"), QString::fromStdString(code)}, 0,
         QStringLiteral("Paired with device; later syncs need no code.")},
        {sync, 0, QStringLiteral("Summary:")},
        {pairOnly + QStringList{QString::fromStdString(code)}, 11,
         QStringLiteral("no pairing code is open")},
    };
    // The runs share one home, so the pairing saved by the third run carries over to the fourth.
    for (const auto& step : runs) {
        const Run done = run(step.arguments);
        EXPECT_EQ(done.status, step.status) << done.err.toStdString();
        // The expected words may appear on either stream.
        EXPECT_TRUE((done.out + done.err).contains(step.says))
            << step.says.toStdString() << "\n"
            << (done.out + done.err).toStdString();
        // Every pairing failure, status 11, also tells how to pass a code.
        if (step.status == 11) {
            EXPECT_TRUE(done.err.contains(QStringLiteral("--pair CODE"))) << done.err.toStdString();
        }
    }
    // The syncs after pairing put the library on the device.
    EXPECT_EQ(device.tree().count("playlists/Morning Mix.m3u"), 1u);
    // Sent once: the second sync found everything there.
    EXPECT_EQ(device.commands("syncmedia"), 7u);
    // Exactly one key file was kept for the one device paired.
    const QDir keys(QString::fromStdString(home.file(".local/share/Quillory/pairings")));
    EXPECT_EQ(keys.entryList(QDir::Files).size(), 1);
}

}  // namespace
