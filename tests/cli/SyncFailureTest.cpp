// What quillory-sync says and returns for each kind of failure.
#include "SyncFailure.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using media::ErrorKind;

// Each kind's code, exit status, explanation and title, and that no two kinds share an explanation
// or a title.
TEST(SyncFailureTest, EachKindHasItsStatusAndItsOwnWords) {
    const struct {
        ErrorKind kind;
        const char* code;
        int status;
    } cases[] = {
        {ErrorKind::Connect, "error_connect", 3},
        {ErrorKind::Disconnect, "error_disconnect", 4},
        {ErrorKind::Refused, "error_refused", 5},
        {ErrorKind::Communication, "error_communication", 6},
        {ErrorKind::Cache, "error_db", 7},
        {ErrorKind::Unexpected, "error", 8},
        {ErrorKind::MissingMusic, "error_missing", 9},
        {ErrorKind::DeviceBusy, "error_busy", 10},
        {ErrorKind::NeedsPairing, "error_pairing", 11},
        {ErrorKind::Downgrade, "error_downgrade", 12},
        {ErrorKind::Cancelled, "error_cancel", 130},
    };
    // Sets of every explanation and title, to show at the end that none repeats.
    QSet<QString> explanations;
    QSet<QString> titles;
    for (const auto& c : cases) {
        // An empty message, so only the kind decides the code and the words.
        const SyncError error{c.kind, QString()};
        EXPECT_EQ(error.code(), QString::fromUtf8(c.code));
        EXPECT_EQ(SyncFailure::exitStatus(c.kind), c.status) << c.code;
        const QString words = error.explanation();
        EXPECT_FALSE(words.isEmpty()) << c.code;
        // Plain words: neither the explanation nor the title just repeats the code.
        EXPECT_FALSE(words.contains(QLatin1String("error_"))) << c.code;
        EXPECT_FALSE(error.title().contains(QLatin1String("error_"))) << c.code;
        explanations.insert(words);
        titles.insert(error.title());
    }
    // As many distinct explanations as kinds: 11 kinds give 11 different texts.
    EXPECT_EQ(explanations.size(), static_cast<qsizetype>(std::size(cases)));
    EXPECT_EQ(titles.size(), static_cast<qsizetype>(std::size(cases)));
    // An error of no particular kind counts as "error".
    EXPECT_EQ(SyncFailure::exitStatus(SyncError().kind), 8);
    EXPECT_EQ(SyncError().explanation(),
              (SyncError{ErrorKind::Unexpected, QString()}.explanation()));
}

TEST(SyncFailureTest, DescribesKindMessageAndExplanation) {
    // describe() joins the code, a colon, the message, an em dash and the kind's explanation.
    EXPECT_EQ(SyncFailure::describe({ErrorKind::Connect, QStringLiteral("Connection refused")}),
              QStringLiteral("error_connect: Connection refused \u2014 is the app open on the "
                             "phone, and on the same Wi-Fi?"));
    EXPECT_EQ(SyncFailure::describe(
                  {ErrorKind::MissingMusic, QStringLiteral("no music under /media/music")}),
              QStringLiteral("error_missing: no music under /media/music \u2014 the music files "
                             "are not where the library says; connect the music drive or choose "
                             "the music folder, then sync again. Nothing on the device was "
                             "changed"));
    // With an empty message the colon part is left out, giving "error_db — " and then the
    // explanation.
    const SyncError cache{ErrorKind::Cache, QString()};
    EXPECT_EQ(SyncFailure::describe(cache),
              QStringLiteral("error_db \u2014 ") + cache.explanation());
}

}  // namespace
