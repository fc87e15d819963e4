#include "main/SyncProgressText.h"

#include <gtest/gtest.h>

namespace {

SyncStatusCallback::Files files(int done, int toSend, qint64 bytesDone, qint64 bytesToSend) {
    SyncStatusCallback::Files report;
    report.tracksDone = done;
    report.tracksToSend = toSend;
    report.bytesDone = bytesDone;
    report.bytesToSend = bytesToSend;
    report.artist = "Sigur R\xc3\xb3s";
    report.album = "( )";
    return report;
}

TEST(SyncProgressTextTest, CountsBytesSpeedAndTimeLeft) {
    SyncProgressText text;
    // The first report has no speed yet: one moment says nothing about a rate.
    ProgressInfo info = text.report(files(0, 12, 0, 30'000'000), 500);
    EXPECT_EQ(info.title, QStringLiteral("0 of 12 tracks sent"));
    EXPECT_EQ(info.detail, QStringLiteral("( ) \u2014 Sigur R\u00f3s\n0 bytes of 30.0 MB"));
    EXPECT_EQ(info.percent, 0);
    // Half a second later: still too short a span to tell a speed.
    info = text.report(files(1, 12, 1'000'000, 30'000'000), 1000);
    EXPECT_EQ(info.detail, QStringLiteral("( ) \u2014 Sigur R\u00f3s\n1.0 MB of 30.0 MB"));
    // 3 MB in the 2 s since the first report: 1.5 MB/s, 27 MB to go.
    info = text.report(files(3, 12, 3'000'000, 30'000'000), 2500);
    EXPECT_EQ(info.title, QStringLiteral("3 of 12 tracks sent"));
    EXPECT_EQ(info.detail, QStringLiteral("( ) \u2014 Sigur R\u00f3s\n3.0 MB of 30.0 MB \u00b7 "
                                          "1.5 MB/s \u00b7 about 18 s left"));
    EXPECT_EQ(info.percent, 10);
    EXPECT_EQ(SyncProgressText().report(files(0, 1, 0, 10), 0).title,
              QStringLiteral("0 of 1 track sent"));
    // The speed is that of the last ten seconds, not of the whole sync: a link that became
    // faster is seen as faster.
    info = text.report(files(6, 12, 13'000'000, 30'000'000), 12'500);
    info = text.report(files(9, 12, 23'000'000, 30'000'000), 14'500);
    EXPECT_TRUE(info.detail.endsWith(QStringLiteral("1.7 MB/s \u00b7 about 4 s left")))
        << info.detail.toStdString();
}

TEST(SyncProgressTextTest, WordsForSizesAndTimes) {
    const struct {
        qint64 bytes;
        const char* shown;
    } sizes[] = {{0, "0 bytes"}, {999, "999 bytes"}, {1500, "1.5 kB"}, {4'200'000, "4.2 MB"},
                 {31'000'000'000, "31.0 GB"}};
    for (const auto& c : sizes) EXPECT_EQ(SyncProgressText::size(c.bytes), QLatin1String(c.shown));
    const struct {
        qint64 seconds;
        const char* shown;
    } times[] = {{0, "about 1 s left"},      {13, "about 13 s left"},
                 {59, "about 59 s left"},    {89, "about 1 min left"},
                 {90, "about 2 min left"},   {3599, "about 1 h left"},
                 {3929, "about 1 h 5 min left"}};
    for (const auto& c : times) {
        EXPECT_EQ(SyncProgressText::timeLeft(c.seconds), QLatin1String(c.shown)) << c.seconds;
    }
    // The engine's steps; its report of a playlist or a track is the file's name.
    const struct {
        const char* engine;
        const char* shown;
    } steps[] = {{"Connecting to android device..", "Connecting to the device"},
                 {"Syncing art :Kyrrð", "Sending the cover of Kyrrð"},
                 {"Mix.m3u", "Sending the playlist Mix"},
                 {"01 Þögn.flac", "Sending 01 Þögn.flac"}};
    for (const auto& c : steps) {
        EXPECT_EQ(SyncProgressText::step(QString::fromUtf8(c.engine)), QString::fromUtf8(c.shown));
    }
}

}  // namespace
