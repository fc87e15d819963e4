/*
 * Checks that progress reports passed to ProgWinController reach its widgets in the order they
 * were sent. A report made on the main thread is applied before updateProgress returns. Reports
 * made on another thread are held until the main thread applies them, one by one. Both cancelSync
 * and reject, the path Escape takes, emit cancelRequested.
 */
#include "main/widgets/ProgWinController.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <thread>

#include "support/WaitFor.h"

namespace {

TEST(ProgWinControllerTest, ReportsReachTheWidgetsInOrder) {
    QMainWindow window;
    ProgWinController sheet(&window);
    QStringList applied;
    QObject::connect(&sheet, &ProgWinController::progressApplied,
                     [&](const ProgressInfo& info) { applied << info.detail; });

    sheet.updateProgress({QStringLiteral("Syncing"), QStringLiteral("on main"), 42});
    EXPECT_EQ(sheet.detailText(), QStringLiteral("on main"));  // before updateProgress returned
    EXPECT_EQ(sheet.barValue(), 42);

    std::thread sync([&] {
        for (int i = 1; i <= 50; ++i) {
            sheet.updateProgress({QStringLiteral("Syncing"), QString::number(i), i * 2});
        }
    });
    sync.join();
    // The worker has joined, but only the main-thread report has been applied. Its 50 reports
    // arrive later, in order, and the last one sets the bar to 50 * 2 = 100.
    EXPECT_EQ(applied.size(), 1);  // the others wait for the main thread
    ASSERT_TRUE(testsupport::waitFor([&] { return applied.size() == 51; }));
    QStringList expected{QStringLiteral("on main")};
    for (int i = 1; i <= 50; ++i) expected << QString::number(i);
    EXPECT_EQ(applied, expected);
    EXPECT_EQ(sheet.barValue(), 100);
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Syncing"));

    int cancels = 0;
    QObject::connect(&sheet, &ProgWinController::cancelRequested, [&] { ++cancels; });
    sheet.cancelSync();
    sheet.reject();  // Escape
    EXPECT_EQ(cancels, 2);
}

}  // namespace
