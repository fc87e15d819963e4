/*
 * Covers three small types: ServerConnectInfo, built either from a device's handshake reply or
 * from kept values; the playlist test of ITunesMediaFile; and the mapping from each
 * CMediaException subclass to its ErrorKind and error code. Replies are key-to-text maps. Each
 * case table is walked with the case's label streamed into failures, so a broken row names itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/CMediaException.h"
#include "media/ITunesMediaFile.h"
#include "media/ServerConnectInfo.h"

namespace {

using Reply = std::map<std::string, std::string>;

TEST(ServerConnectInfoTest, ReadsEachFieldFromItsReplyKey) {
    // Each getter reads its own key: versionname, versioncode, package, deviceid, devicename,
    // synclocation and extra, while server.protocol.version gives the protocol.
    const ServerConnectInfo info(Reply{{"response", "ok"},
                                       {"versionname", "2.3"},
                                       {"versioncode", "23"},
                                       {"package", "com.example.sync"},
                                       {"deviceid", "abc123"},
                                       {"devicename", "Pixel"},
                                       {"synclocation", "/sdcard/Music"},
                                       {"extra", "x"},
                                       {"server.protocol.version", "2.0"}});
    EXPECT_EQ(info.getVersion(), "2.3");
    EXPECT_EQ(info.getVersionCode(), "23");
    EXPECT_EQ(info.getPackage(), "com.example.sync");
    EXPECT_EQ(info.getDeviceId(), "abc123");
    EXPECT_EQ(info.getName(), "Pixel");
    EXPECT_EQ(info.getSyncLocation(), "/sdcard/Music");
    EXPECT_EQ(info.getExtra(), "x");
    EXPECT_EQ(info.compareProtocol("2.0"), 0);
    // The reply does not say where the device was reached.
    EXPECT_EQ(info.getHost(), "");
    EXPECT_EQ(info.getPort(), 0u);

    // setAddress on a copy changes only host and port; identity and protocol are kept.
    ServerConnectInfo reached = info;
    reached.setAddress("192.0.2.7", 5050);
    EXPECT_EQ(reached.getHost(), "192.0.2.7");
    EXPECT_EQ(reached.getPort(), 5050u);
    EXPECT_EQ(reached.getName(), "Pixel");
    EXPECT_EQ(reached.compareProtocol("2.0"), 0);
}

TEST(ServerConnectInfoTest, ProtocolFollowsTheReplyShape) {
    // The sync asks the device to check the files it already holds only from protocol 2.0 on.
    const struct {
        const char* what;
        Reply reply;
        const char* identity;  // device id / name / sync location
        const char* protocol;
        bool checksExisting;
    } cases[] = {
        {"no deviceid: the oldest apps, whatever else they say",
         Reply{
             {"devicename", "Pixel"}, {"synclocation", "/sd"}, {"server.protocol.version", "3.0"}},
         "unknown/unknown/unknown", "1.0", false},
        {"an empty reply", Reply{}, "unknown/unknown/unknown", "1.0", false},
        {"deviceid without a protocol",
         Reply{{"deviceid", "d"}, {"devicename", "Pixel"}, {"synclocation", "/sd"}}, "d/Pixel//sd",
         "1.1", false},
        {"the key counts, not its value", Reply{{"deviceid", ""}}, "//", "1.1", false},
        {"deviceid and protocol 2.0", Reply{{"deviceid", "d"}, {"server.protocol.version", "2.0"}},
         "d//", "2.0", true},
        {"a newer protocol", Reply{{"deviceid", "d"}, {"server.protocol.version", "2.10"}}, "d//",
         "2.10", true},
    };
    // The protocol follows the reply's shape. Without a deviceid key it is 1.0 and the identity
    // reads unknown, whatever else is sent. With deviceid but no protocol key it is 1.1 and
    // missing fields are empty. Otherwise it is the version sent. For example, a reply with
    // deviceid d and no protocol compares equal to 1.1 and below 2.0, so existing files are not
    // checked.
    for (const auto& c : cases) {
        const ServerConnectInfo info(c.reply);
        EXPECT_EQ(info.getDeviceId() + "/" + info.getName() + "/" + info.getSyncLocation(),
                  c.identity)
            << c.what;
        EXPECT_EQ(info.compareProtocol(c.protocol), 0) << c.what;
        // checksExisting is derived rather than stored: any protocol at or above 2.0.
        EXPECT_EQ(info.compareProtocol("2.0") >= 0, c.checksExisting) << c.what;
        // Missing keys read as empty; neither host nor port travel in a reply.
        EXPECT_EQ(info.getVersion() + info.getExtra() + info.getHost(), "") << c.what;
        EXPECT_EQ(info.getPort(), 0u) << c.what;
    }
}

TEST(ServerConnectInfoTest, ReadsTheDevicesSpaceWhenItSendsIt) {
    // Device apps that know their storage send its free and total bytes as decimal text; others
    // send nothing, and anything that is not a plain count reads as unknown.
    const struct {
        Reply reply;
        std::optional<uint64_t> free, total;
    } cases[] = {
        {Reply{{"deviceid", "d"}}, std::nullopt, std::nullopt},
        {Reply{{"deviceid", "d"}, {"freebytes", "1000"}, {"totalbytes", "64000000000"}}, 1000,
         64000000000},
        {Reply{{"freebytes", "0"}, {"totalbytes", "18446744073709551615"}}, 0,
         18446744073709551615u},
        {Reply{{"freebytes", "18446744073709551616"}, {"totalbytes", "-1"}}, std::nullopt,
         std::nullopt},
        {Reply{{"freebytes", ""}, {"totalbytes", "12 GB"}}, std::nullopt, std::nullopt},
        {Reply{{"freebytes", "1.5"}, {"totalbytes", "+7"}}, std::nullopt, std::nullopt},
        {Reply{{"freebytes", " 5"}, {"totalbytes", "0x10"}}, std::nullopt, std::nullopt},
    };
    // Only plain decimal digits within 64 bits count. 18446744073709551615 is the largest value
    // kept; one more, a sign, a space, a decimal point, hex, a unit or an empty value all give
    // nullopt.
    for (const auto& c : cases) {
        const ServerConnectInfo info(c.reply);
        EXPECT_EQ(info.getFreeBytes(), c.free);
        EXPECT_EQ(info.getTotalBytes(), c.total);
    }
    // Kept values claim no space.
    EXPECT_EQ(ServerConnectInfo().getFreeBytes(), std::nullopt);
}

TEST(ServerConnectInfoTest, KeptValuesClaimNoProtocol) {
    // Only a handshake says what a device app speaks: kept values are older than any protocol.
    const ServerConnectInfo kept("2.3", "23", "pkg", "192.168.1.5", 5000, "id", "Phone", "/sdcard",
                                 "e");
    // Both kept and default values compare below 1.0, the lowest protocol a reply can give.
    EXPECT_LT(kept.compareProtocol("1.0"), 0);
    EXPECT_LT(ServerConnectInfo().compareProtocol("1.0"), 0);
}

TEST(ITunesMediaFileTest, BelongsToAPlaylistByItsExactName) {
    const itunesinfo::ITunesMediaFile track("Artist", "Album", "01 Song.mp3", 1234,
                                            "/m/01 Song.mp3", "/tmp/art.jpg",
                                            {"Road Trip", "Chill", "Caf\u00e9"});
    const struct {
        const char* name;
        bool member;
    } cases[] = {
        {"Chill", true},       {"Road Trip", true}, {"Caf\u00e9", true},
        {"chill", false},      {"CHILL", false},    {"Chill ", false},
        {" Chill", false},     {"Road", false},     {"Road Trip Chill", false},
        {"Cafe\u0301", false},  // the same text decomposed is other bytes
        {"", false},
    };
    // Membership is an exact byte comparison with each listed name: no case folding, trimming,
    // substring match or Unicode normalisation, and the empty name matches none of these lists.
    for (const auto& c : cases) EXPECT_EQ(track.belongsToPlaylist(c.name), c.member) << c.name;

    // With no playlists a track belongs to none, not even the empty name.
    const itunesinfo::ITunesMediaFile inNone("A", "B", "c.mp3", 1, "/c.mp3", "", {});
    EXPECT_FALSE(inNone.belongsToPlaylist(""));
    // Not yet compared with the cache: the sync decides what it is.
    EXPECT_EQ(inNone.getStatus(), media::MediaFile::STATUS_UNCHECKED);
}

TEST(MediaExceptionTest, KindCodesAndMessages) {
    using media::ErrorKind;
    // Exceptions are held through base-class pointers, so the checks see what a caller catching
    // CMediaException sees.
    struct Case {
        std::unique_ptr<media::CMediaException> error;
        ErrorKind kind;
        std::string code;
    };
    std::vector<Case> cases;
    cases.push_back(
        {std::make_unique<media::CMediaException>("m0"), ErrorKind::Unexpected, "error"});
    cases.push_back({std::make_unique<media::CDBException>("m1"), ErrorKind::Cache, "error_db"});
    cases.push_back({std::make_unique<media::CMediaConnectException>("m2"), ErrorKind::Connect,
                     "error_connect"});
    cases.push_back({std::make_unique<media::CMediaDisconnectException>("m3"),
                     ErrorKind::Disconnect, "error_disconnect"});
    cases.push_back({std::make_unique<media::CMediaRefusedException>("m4"), ErrorKind::Refused,
                     "error_refused"});
    cases.push_back({std::make_unique<media::CMediaCommunicationException>("m5"),
                     ErrorKind::Communication, "error_communication"});
    cases.push_back({std::make_unique<media::CCancelException>("anything"), ErrorKind::Cancelled,
                     "error_cancel"});
    cases.push_back({std::make_unique<media::CMissingMusicException>("m7"), ErrorKind::MissingMusic,
                     "error_missing"});
    cases.push_back(
        {std::make_unique<media::CDeviceBusyException>("m8"), ErrorKind::DeviceBusy, "error_busy"});
    cases.push_back({std::make_unique<media::CNeedsPairingException>("m10"),
                     ErrorKind::NeedsPairing, "error_pairing"});
    cases.push_back({std::make_unique<media::CDowngradeException>("m11"), ErrorKind::Downgrade,
                     "error_downgrade"});
    // A declined file is a refusal to every caller but the sync driver.
    cases.push_back({std::make_unique<media::CMediaDeclinedException>("m9"), ErrorKind::Refused,
                     "error_refused"});
    // For every case kind(), what() and the static codeOf(kind) must agree; what() returns the
    // code, never the constructor's text.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error->kind(), c.kind) << c.code;
        EXPECT_STREQ(c.error->what(), c.code.c_str());
        EXPECT_STREQ(media::CMediaException::codeOf(c.kind), c.code.c_str());
    }
    // The text given to the constructor is kept separately in message; cases[4] is the refused
    // exception.
    EXPECT_EQ(cases[4].error->message, "m4");

    try {
        // Thrown by value and caught as the base class, the exception still reports its own kind
        // and code.
        throw media::CCancelException("operation canceled by user..");
    } catch (const media::CMediaException& caught) {
        EXPECT_EQ(caught.kind(), ErrorKind::Cancelled);
        EXPECT_STREQ(caught.what(), "error_cancel");
        EXPECT_EQ(caught.message, "operation canceled by user..");
    }
}

}  // namespace
