// The main window driven as a user would, against the reference device server.
#include "main/widgets/AppController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QAccessible>
#include <QComboBox>
#include <QSpinBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <chrono>
#include <functional>
#include <memory>
#include <map>
#include <random>

#include <QDialog>
#include <QUrl>

#include "connection/widgets/ConnectionWindowController.h"
#include "environment/ProgramIdentity.h"
#include "main/widgets/AppDelegate.h"
#include "main/ConversionSettings.h"
#include "main/widgets/CapacityBar.h"
#include "main/widgets/ConversionDialog.h"
#include "main/widgets/FeedbackReporter.h"
#include "main/widgets/PlaylistListModel.h"
#include "main/widgets/ProgWinController.h"
#include "main/widgets/RatingControl.h"
#include "support/DeviceFixture.h"
#include "support/HttpFixture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/widgets/PageCatcher.h"
#include "update/widgets/UpdateBar.h"
#include "update/widgets/UpdateWindowController.h"

namespace {

using testsupport::DeviceFixture;
using testsupport::waitFor;

// Why a sync failed, for a failed expectation's message.
std::string why(const SyncResult& result) {
    return result.error ? result.error->message.toStdString() : std::string();
}

// How a sync ended: nothing when it finished, else the kind of its error.
std::optional<media::ErrorKind> kindOf(const SyncResult& result) {
    if (!result.error) return std::nullopt;
    return result.error->kind;
}

class AppControllerTest : public testing::Test {
  protected:
    AppControllerTest() {
        QSettings().clear();
        // The update sheet's statistics question has its own tests.
        QSettings().setValue(QStringLiteral("sendstatistics"), false);
        qputenv("QUILLORY_LIBRARY", QUILLORY_SAMPLE_LIBRARY "/Library.xml");
    }
    ~AppControllerTest() override { qunsetenv("QUILLORY_LIBRARY"); }

    // Opens the connection dialog, types the device's address and connects.
    static void connectTo(AppController& app, const std::string& port) {
        app.showConnWindow();
        ConnectionWindowController* dialog = app.connection();
        dialog->ipInput()->setText(QStringLiteral("127.0.0.1"));
        dialog->portInput()->setText(QString::fromStdString(port));
        bool ended = false;
        auto done = QObject::connect(dialog, &ConnectionWindowController::attemptFinished,
                                     [&] { ended = true; });
        dialog->connectToDevice();
        ASSERT_TRUE(waitFor([&] { return ended; }));
        QObject::disconnect(done);
    }

    // Presses Sync and waits for the result sheet.
    static SyncResult syncAndWait(AppController& app, QList<ProgressInfo>* reports = nullptr) {
        std::optional<SyncResult> ended;
        auto done = QObject::connect(&app, &AppController::syncEnded,
                                     [&](const SyncResult& result) { ended = result; });
        app.syncButton()->click();
        QMetaObject::Connection progress;
        if (reports != nullptr) {
            progress =
                QObject::connect(app.progress(), &ProgWinController::progressApplied,
                                 [reports](const ProgressInfo& info) { reports->append(info); });
        }
        EXPECT_TRUE(waitFor([&] { return ended && app.openSheet() != nullptr; }, 30000));
        QObject::disconnect(done);
        QObject::disconnect(progress);
        return ended.value_or(SyncResult{});
    }

    // A library of M3U playlists in a temporary folder, each track a small file of its own
    // name; QUILLORY_LIBRARY points at it.
    static QString useLibrary(const testsupport::TempDir& dir,
                              const std::map<std::string, std::vector<std::string>>& playlists) {
        for (const auto& [name, tracks] : playlists) {
            std::string list;
            for (const std::string& track : tracks) {
                dir.write("music/" + track, "bytes of " + track);
                list += "../music/" + track + "\n";
            }
            dir.write("lists/" + name + ".m3u", list);
        }
        const QString path = QString::fromStdString(dir.file("lists"));
        qputenv("QUILLORY_LIBRARY", path.toUtf8());
        return path;
    }

    // The sync list's rows as shown.
    static QStringList shownSyncList(const AppController& app) {
        QStringList rows;
        for (int row = 0; row < app.syncModel()->rowCount(); ++row) {
            rows << app.syncModel()->data(app.syncModel()->index(row), Qt::DisplayRole).toString();
        }
        return rows;
    }

    // Presses Sync and waits for a sheet that held the sync back.
    static std::optional<LibraryGuard::Verdict> syncHeldBack(AppController& app) {
        std::optional<LibraryGuard::Verdict> held;
        auto done = QObject::connect(&app, &AppController::syncHeldBack,
                                     [&](LibraryGuard::Verdict verdict) { held = verdict; });
        app.syncButton()->click();
        EXPECT_TRUE(waitFor([&] { return held && app.openSheet() != nullptr; }));
        QObject::disconnect(done);
        return held;
    }

    static void escape(QWidget* widget) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

    static void press(QMessageBox* sheet, const QString& button) {
        for (QAbstractButton* candidate : sheet->buttons()) {
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }
};

TEST_F(AppControllerTest, SyncListSurvivesARestartAfterEveryEdit) {
    const QString morning = QStringLiteral("Morning Mix");
    const QString focus = QStringLiteral("Focus: Deep Work");
    const QString cafe = QStringLiteral("Café Nights");
    {
        AppController app;
        EXPECT_EQ(app.lists().playlistNames(), (QStringList{morning, focus, cafe}));
        EXPECT_TRUE(app.lists().syncPlaylist().isEmpty());
    }
    // Each edit, as the window makes it, then a restart: the list is as the edit left it, with
    // no sync in between.
    auto select = [](QListView* view, const QList<int>& rows) {
        view->selectionModel()->clear();
        for (const int row : rows) {
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select);
        }
    };
    auto drop = [](QListView* from, QListView* to, const QList<int>& rows) {
        QModelIndexList indexes;
        for (const int row : rows) indexes << from->model()->index(row, 0);
        std::unique_ptr<QMimeData> dragged(from->model()->mimeData(indexes));
        ASSERT_TRUE(to->model()->dropMimeData(dragged.get(), Qt::CopyAction, -1, -1, {}));
    };
    const struct {
        const char* what;
        std::function<void(AppController&)> edit;
        QStringList kept;
    } edits[] = {
        {"Add",
         [&](AppController& app) {
             select(app.sourceView(), {2});
             app.add();
         },
         {cafe}},
        {"a drop onto the sync list",
         [&](AppController& app) { drop(app.sourceView(), app.syncView(), {0}); },
         {cafe, morning}},
        {"Remove",
         [&](AppController& app) {
             select(app.syncView(), {0});
             app.remove();
         },
         {morning}},
        {"Add All", [](AppController& app) { app.addAll(); }, {morning, focus, cafe}},
        {"a drop onto the library list",
         [&](AppController& app) { drop(app.syncView(), app.sourceView(), {1}); },
         {morning, cafe}},
        {"Delete",
         [&](AppController& app) {
             app.syncView()->setCurrentIndex(app.syncModel()->index(1));
             select(app.syncView(), {1});
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(app.syncView(), &press);
         },
         {morning}},
        {"Remove All", [](AppController& app) { app.removeAll(); }, {}},
    };
    for (const auto& e : edits) {
        {
            AppController app;
            e.edit(app);
            EXPECT_EQ(app.lists().syncPlaylist(), e.kept) << e.what;
        }
        AppController restarted;
        EXPECT_EQ(restarted.lists().syncPlaylist(), e.kept) << e.what;
        EXPECT_EQ(shownSyncList(restarted), e.kept) << e.what;
    }

    // A sync (here one that fails at once, with no device) keeps the list as well.
    {
        AppController app;
        app.addAll();
        app.sync();
        EXPECT_TRUE(waitFor([&] { return app.openSheet() != nullptr; }));
        EXPECT_EQ(app.openSheet()->windowTitle(), QStringLiteral("Cannot reach the device"));
        press(app.openSheet(), QStringLiteral("OK"));
    }
    AppController app;
    EXPECT_EQ(app.lists().syncPlaylist().size(), 3);
}

// Finding a playlist among many: the library list filtered by a part of a name, those already
// chosen marked, long names shortened with the whole name in the tooltip.
TEST_F(AppControllerTest, LibraryListFiltersMarksAndShortensLongNames) {
    const QString longName = QStringLiteral("Road Trip ") + QString(60, QLatin1Char('x')) +
                             QStringLiteral(" the Very End");
    testsupport::TempDir music;
    useLibrary(music, {{"Jazz", {"one.mp3"}},
                       {"Morning Rock", {"two.mp3"}},
                       {"rock classics", {"three.mp3"}},
                       {"Soft Rocks", {"four.mp3"}},
                       {longName.toStdString(), {"five.mp3"}}});
    AppController app;
    app.window()->resize(640, 420);
    app.window()->show();
    QListView* shown = app.sourceView();
    auto shownNames = [&] {
        QStringList names;
        for (int row = 0; row < shown->model()->rowCount(); ++row) {
            names << shown->model()->index(row, 0).data().toString();
        }
        return names;
    };
    auto libraryRow = [&](const QString& name) {
        return app.sourceModel()->index(
            static_cast<int>(app.lists().playlistNames().indexOf(name)));
    };
    EXPECT_EQ(app.filterInput()->placeholderText(), QStringLiteral("Filter playlists"));
    EXPECT_EQ(app.filterInput()->accessibleName(), QStringLiteral("Filter playlists"));
    EXPECT_EQ(shownNames().size(), 5);

    // Any part of a name, in any case.
    const struct {
        QString filter;
        QStringList names;
    } filters[] = {
        {QStringLiteral("ROCK"),
         {QStringLiteral("Morning Rock"), QStringLiteral("rock classics"),
          QStringLiteral("Soft Rocks")}},
        {QStringLiteral("k c"), {QStringLiteral("rock classics")}},
        {QStringLiteral("nothing like it"), {}},
        {QString(), app.lists().playlistNames()},
    };
    for (const auto& f : filters) {
        app.filterInput()->setText(f.filter);
        QStringList names = shownNames();
        names.sort();
        QStringList expected = f.names;
        expected.sort();
        EXPECT_EQ(names, expected) << f.filter.toStdString();
    }

    // Filtered, Add, Enter and a drag move the playlists shown at the rows chosen.
    app.filterInput()->setText(QStringLiteral("rock"));
    const QString second = shownNames()[1];
    shown->selectionModel()->select(shown->model()->index(1, 0), QItemSelectionModel::Select);
    app.add();
    EXPECT_EQ(app.lists().syncPlaylist(), QStringList{second});
    // The selection stays for the next step.
    EXPECT_EQ(shown->selectionModel()->selectedIndexes().size(), 1);
    const QString third = shownNames()[2];
    shown->setCurrentIndex(shown->model()->index(2, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(shown, &enter);
    EXPECT_EQ(app.lists().syncPlaylist(), (QStringList{second, third}));
    const QString first = shownNames()[0];
    std::unique_ptr<QMimeData> dragged(shown->model()->mimeData({shown->model()->index(0, 0)}));
    ASSERT_TRUE(app.syncView()->model()->dropMimeData(dragged.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_EQ(app.lists().syncPlaylist(), (QStringList{second, third, first}));

    // Chosen playlists are dimmed and say so; the others are not. Removed, they read as before.
    app.filterInput()->clear();
    for (const QString& name : app.lists().playlistNames()) {
        const QModelIndex row = libraryRow(name);
        const bool chosen = app.lists().syncPlaylist().contains(name);
        EXPECT_EQ(row.data(Qt::ForegroundRole).isValid(), chosen) << name.toStdString();
        EXPECT_EQ(row.data(Qt::AccessibleDescriptionRole).toString(),
                  chosen ? QStringLiteral("In the sync list") : QString())
            << name.toStdString();
        EXPECT_EQ(
            row.data(Qt::ToolTipRole).toString(),
            Qt::convertFromPlainText(chosen ? name + QStringLiteral("\nIn the sync list") : name))
            << name.toStdString();
    }
    app.removeAll();
    EXPECT_FALSE(libraryRow(first).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(libraryRow(first).data(Qt::ToolTipRole).toString(), Qt::convertFromPlainText(first));

    // A name longer than the list is wide is shortened within it, never scrolled sideways; its
    // tooltip holds it whole.
    app.addIndexesToSyncList({static_cast<int>(app.lists().playlistNames().indexOf(longName))});
    for (QListView* view : {app.sourceView(), app.syncView()}) {
        QModelIndex row;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            if (view->model()->index(r, 0).data().toString() == longName) {
                row = view->model()->index(r, 0);
            }
        }
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
        EXPECT_GT(view->fontMetrics().horizontalAdvance(longName), view->viewport()->width());
        EXPECT_LE(view->visualRect(row).right(), view->viewport()->width());
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        // The tooltip is markup, its blanks kept as non-breaking spaces.
        EXPECT_TRUE(QTextDocumentFragment::fromHtml(row.data(Qt::ToolTipRole).toString())
                        .toPlainText()
                        .replace(QChar::Nbsp, QLatin1Char(' '))
                        .contains(longName));
    }
}

TEST_F(AppControllerTest, ConnectSyncFinishAndRate) {
    DeviceOptions options;
    options.deviceName = "Test Phone";
    DeviceFixture device(options);
    // No update on the server: the check in the background finds nothing, no bar shows, and
    // the connection dialog comes at once.
    testsupport::HttpFixture updates;
    qputenv("QUILLORY_UPDATE_SERVER", QByteArray::fromStdString(updates.base()));
    AppController app;
    app.startUp();
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("QuilloryMac"));
    ASSERT_TRUE(app.connection() && app.connection()->window()->isVisible());
    EXPECT_EQ(app.update(), nullptr);
    // The feed alone: no statistics without the user's yes.
    ASSERT_TRUE(waitFor([&] { return !updates.requests().empty(); }));
    EXPECT_EQ(updates.requests(),
              std::vector<std::string>{"/apps/quillorymac/desktop/updates/update.xml"});
    EXPECT_FALSE(app.updateBar()->isVisibleTo(app.window()));
    qunsetenv("QUILLORY_UPDATE_SERVER");
    EXPECT_FALSE(app.syncButton()->isEnabled());

    connectTo(app, device.port());
    EXPECT_FALSE(app.connection()->window()->isVisible());
    EXPECT_EQ(app.deviceName(), QStringLiteral("Test Phone"));
    // The device names its folder, never where on its machine the folder lies.
    EXPECT_EQ(app.syncLocation(), QString::fromStdString(device.root().filename().string()));
    EXPECT_EQ(app.infoLine(), QString());
    EXPECT_TRUE(app.syncButton()->isEnabled());
    EXPECT_FALSE(app.ratingControl()->isVisibleTo(app.window()));

    app.sourceView()->selectionModel()->select(app.sourceShown()->index(1, 0),
                                               QItemSelectionModel::Select);
    app.add();
    QList<ProgressInfo> reports;
    const SyncResult result = syncAndWait(app, &reports);
    EXPECT_TRUE(result.succeeded()) << why(result);
    // The engine's steps in its words, then, once files go, how many of how many and how much.
    QStringList shown;
    QStringList sending;
    for (const ProgressInfo& info : reports) {
        if (info.title == QStringLiteral("Syncing")) {
            shown << QStringLiteral("%1 %2").arg(info.percent).arg(info.detail);
        } else {
            sending << QStringLiteral("%1 %2").arg(info.percent).arg(info.title);
            EXPECT_TRUE(info.detail.contains(QStringLiteral(" of "))) << info.detail.toStdString();
        }
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("0 Reading what was sent to the device before"),
                                  QStringLiteral("0 Connecting to the device"),
                                  QStringLiteral("0 Checking what the device already has"),
                                  QStringLiteral("0 Connecting to the device"),
                                  QStringLiteral("0 Sending the playlist Focus_ Deep Work"),
                                  QStringLiteral("33 Sending 01 Þögn.flac")}));
    ASSERT_FALSE(sending.isEmpty());
    EXPECT_EQ(sending.front(), QStringLiteral("0 0 of 3 tracks sent"));
    EXPECT_EQ(sending.back(), QStringLiteral("100 3 of 3 tracks sent"));
    // The window's title said how far the sync was, and is its own again.
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("QuilloryMac"));
    // The window says what the last sync to this device did, and when.
    EXPECT_TRUE(app.lastSyncLine().startsWith(QStringLiteral("Last sync: today at ")))
        << app.lastSyncLine().toStdString();
    EXPECT_TRUE(app.lastSyncLine().contains(QStringLiteral("3 tracks sent")));
    QMessageBox* finished = app.openSheet();
    EXPECT_EQ(finished->windowTitle(), QStringLiteral("Finished"));
    // The progress sheet went before the result came up.
    EXPECT_FALSE(app.progress()->isVisible());
    EXPECT_TRUE(finished->informativeText().contains(QStringLiteral("Sync is complete.")));
    EXPECT_EQ(finished->buttons().size(), 1);
    EXPECT_TRUE(app.ratingControl()->isVisibleTo(app.window()));
    press(finished, QStringLiteral("OK"));
    EXPECT_TRUE(
        waitFor([&] { return !app.progress()->isVisible() && app.syncButton()->isEnabled(); }));
    EXPECT_EQ(device.tree().size(), 5u);  // three tracks, one art file, one playlist

    app.ratingClick(3);
    EXPECT_EQ(app.openSheet(), nullptr);
    // Rated once, never asked again.
    EXPECT_FALSE(app.ratingControl()->isVisibleTo(app.window()));
    EXPECT_TRUE(QSettings().value(QStringLiteral("rateddeviceapp")).toBool());
    app.ratingClick(4);
    ASSERT_NE(app.openSheet(), nullptr);
    EXPECT_EQ(app.openSheet()->windowTitle(), QStringLiteral("Thanks"));
    press(app.openSheet(), QStringLiteral("No Thanks"));
}

TEST_F(AppControllerTest, NoUpdateCheckAtStartWhenTurnedOff) {
    testsupport::HttpFixture updates;
    qputenv("QUILLORY_UPDATE_SERVER", QByteArray::fromStdString(updates.base()));
    QSettings().setValue(QStringLiteral("checkforupdates"), false);
    AppController app;
    app.startUp();
    ASSERT_TRUE(
        waitFor([&] { return app.connection() && app.connection()->window()->isVisible(); }));
    EXPECT_EQ(app.update(), nullptr);
    EXPECT_TRUE(updates.requests().empty());
    qunsetenv("QUILLORY_UPDATE_SERVER");
}

TEST_F(AppControllerTest, ErrorSheetRetryAndReconnect) {
    AppController app;
    std::string port;
    {
        DeviceFixture device;
        port = device.port();
        connectTo(app, port);
        ASSERT_TRUE(app.syncButton()->isEnabled());
    }
    // The device is gone: the sync fails to connect.
    SyncResult result = syncAndWait(app);
    EXPECT_EQ(kindOf(result), media::ErrorKind::Connect);
    QMessageBox* error = app.openSheet();
    // A title in plain words, the engine's message and what to do.
    EXPECT_EQ(error->windowTitle(), QStringLiteral("Cannot reach the device"));
    EXPECT_EQ(error->informativeText(),
              QStringLiteral("Connection refused\nIs the app open on the phone, and on the same "
                             "Wi-Fi?"));
    EXPECT_FALSE(app.ratingControl()->isVisibleTo(app.window()));
    // The window says the device does not answer, and Sync waits for it.
    EXPECT_FALSE(app.deviceAnswers());
    EXPECT_FALSE(app.syncButton()->isEnabled());
    EXPECT_TRUE(app.infoLine().contains(QStringLiteral("does not answer")));

    // Retry starts a new sync at once, with the old connection data.
    std::optional<SyncResult> again;
    QObject::connect(&app, &AppController::syncEnded, [&](const SyncResult& r) { again = r; });
    press(error, QStringLiteral("Retry"));
    ASSERT_TRUE(waitFor([&] { return again && app.openSheet() != nullptr; }));
    EXPECT_EQ(kindOf(*again), media::ErrorKind::Connect);
    // The close box counts as OK, never as Retry: after a failure to connect it reopens the
    // connection dialog, and no sync starts.
    app.openSheet()->close();
    EXPECT_EQ(app.openSheet(), nullptr);
    EXPECT_FALSE(app.progress()->isVisible());
    EXPECT_TRUE(waitFor([&] { return app.connection()->window()->isVisible(); }));
}

TEST_F(AppControllerTest, ADeviceThatStopsAnsweringIsShownAndDisconnectForgetsIt) {
    AppController app;
    QAction* disconnectItem = nullptr;
    for (QAction* action : app.window()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("&Disconnect")) disconnectItem = action;
    }
    ASSERT_NE(disconnectItem, nullptr);
    EXPECT_FALSE(disconnectItem->isEnabled());
    EXPECT_FALSE(app.disconnectButton()->isEnabled());
    std::optional<bool> answered;
    QObject::connect(&app, &AppController::deviceChecked,
                     [&](bool answers) { answered = answers; });
    auto checked = [&](const std::function<void()>& how) {
        answered.reset();
        how();
        EXPECT_TRUE(waitFor([&] { return answered.has_value(); }));
        return answered.value_or(false);
    };
    auto activate = [&] {
        QEvent activated(QEvent::WindowActivate);
        QApplication::sendEvent(app.window(), &activated);
    };

    DeviceOptions options;
    options.deviceName = "Test Phone";
    std::optional<DeviceFixture> device(std::in_place, options);
    connectTo(app, device->port());
    EXPECT_TRUE(app.disconnectButton()->isEnabled());
    EXPECT_TRUE(disconnectItem->isEnabled());
    // The window comes to the front: the device still answers.
    EXPECT_TRUE(checked(activate));
    EXPECT_TRUE(app.syncButton()->isEnabled());
    EXPECT_EQ(app.infoLine(), QString());

    // Disconnect forgets it: no device, no Sync; closing the dialog unconnected keeps it so.
    app.disconnectButton()->click();
    EXPECT_EQ(app.deviceName(), QStringLiteral("None"));
    EXPECT_EQ(app.syncLocation(), QStringLiteral("None"));
    EXPECT_EQ(app.infoLine(),
              QStringLiteral("Cannot sync until you connect to a device."));
    EXPECT_FALSE(app.syncButton()->isEnabled());
    EXPECT_FALSE(app.disconnectButton()->isEnabled());
    EXPECT_FALSE(disconnectItem->isEnabled());
    EXPECT_FALSE(app.connectedDevice().has_value());
    app.showConnWindow();
    app.connection()->cancelConnectionWindow();
    EXPECT_EQ(app.deviceName(), QStringLiteral("None"));
    // With nothing connected, nothing is checked.
    answered.reset();
    activate();
    QApplication::processEvents();
    EXPECT_FALSE(answered.has_value());

    // Connected again, then its app quits: the window still names it, says it does not answer,
    // and Sync waits.
    connectTo(app, device->port());
    EXPECT_TRUE(app.syncButton()->isEnabled());
    device.reset();
    EXPECT_FALSE(checked(activate));
    EXPECT_FALSE(app.deviceAnswers());
    EXPECT_EQ(app.deviceName(), QStringLiteral("Test Phone"));
    EXPECT_TRUE(app.infoLine().contains(QStringLiteral("does not answer")));
    EXPECT_FALSE(app.syncButton()->isEnabled());
    EXPECT_FALSE(checked([&] { app.checkDevice(); }));

    // The Device menu's Disconnect forgets it as the button does.
    disconnectItem->trigger();
    EXPECT_EQ(app.deviceName(), QStringLiteral("None"));
    EXPECT_FALSE(app.syncButton()->isEnabled());
    EXPECT_FALSE(disconnectItem->isEnabled());
}

TEST_F(AppControllerTest, SizesCapacityAndAWarningBeforeASyncThatCannotFit) {
    testsupport::TempDir music;
    useLibrary(music, {{"A", {"one.mp3", "two.mp3"}}, {"B", {"two.mp3", "three.mp3"}}});
    music.write("music/big.mp3", std::string(5000, 'x'));
    music.write("lists/Big.m3u", "../music/big.mp3\n");
    AppController app;
    // Sizes are read off the window's thread, then shown beside each playlist.
    ASSERT_TRUE(waitFor([&] { return app.sizesKnown(); }));
    std::map<QString, QString> shown;
    for (int row = 0; row < app.sourceModel()->rowCount(); ++row) {
        const QModelIndex index = app.sourceModel()->index(row);
        shown[index.data(Qt::DisplayRole).toString()] =
            index.data(PlaylistListModel::kSizeRole).toString();
    }
    EXPECT_EQ(shown, (std::map<QString, QString>{
                         {QStringLiteral("A"), QStringLiteral("2 tracks, 32 bytes")},
                         {QStringLiteral("B"), QStringLiteral("2 tracks, 34 bytes")},
                         {QStringLiteral("Big"), QStringLiteral("1 track, 5.0 kB")}}));
    auto rowOf = [&](const char* name) {
        return static_cast<int>(app.lists().playlistNames().indexOf(QLatin1String(name)));
    };
    const int big = rowOf("Big");
    app.addIndexesToSyncList({rowOf("A"), rowOf("B")});
    EXPECT_EQ(app.syncModel()->index(1).data(PlaylistListModel::kSizeRole).toString(),
              QStringLiteral("2 tracks, 34 bytes"));
    // Without a device: what the list holds, two.mp3 once.
    EXPECT_EQ(app.nextSyncText(), QStringLiteral("The sync list holds 3 tracks, 50 bytes."));
    EXPECT_FALSE(app.capacityBar()->isVisibleTo(app.window()));
    auto estimated = [&] {
        return waitFor([&] {
            return !app.estimating() && app.nextSyncText().startsWith(QStringLiteral("The next"));
        });
    };

    // A device app that does not report its space: the dry run's figures, no bar.
    {
        DeviceOptions quiet;
        quiet.reportSpace = false;
        DeviceFixture device(quiet);
        connectTo(app, device.port());
        ASSERT_TRUE(estimated());
        EXPECT_EQ(app.nextSyncText(),
                  QStringLiteral("The next sync sends 3 files (50 bytes) and deletes 0 files "
                                 "from the device."));
        EXPECT_FALSE(app.capacityBar()->isVisibleTo(app.window()));
        EXPECT_FALSE(app.capacityBar()->shown().has_value());
        app.disconnectDevice();
    }

    // One that does, with 1 kB free: the bar shows used now and after the sync, which fits.
    DeviceOptions small;
    small.reportedFreeLimit = 1000;
    DeviceFixture device(small);
    connectTo(app, device.port());
    ASSERT_TRUE(estimated());
    ASSERT_TRUE(app.capacityBar()->shown().has_value());
    EXPECT_TRUE(app.capacityBar()->isVisibleTo(app.window()));
    EXPECT_EQ(app.capacityBar()->shown()->free(), 1000);
    EXPECT_EQ(app.capacityBar()->shown()->sending(), 50);
    EXPECT_TRUE(app.capacityBar()->text().contains(QStringLiteral("after the next sync")));
    // A sync the device cuts off after one file: the estimate is asked anew all the same.
    FaultPlan refuseSecond;
    ASSERT_TRUE(refuseSecond.parse("refuse:syncmedia:device busy"));
    refuseSecond.setOccurrence(2);
    device.device().setFault(refuseSecond);
    EXPECT_EQ(kindOf(syncAndWait(app)), media::ErrorKind::Refused);
    press(app.openSheet(), QStringLiteral("OK"));
    ASSERT_TRUE(estimated());
    EXPECT_EQ(app.nextSyncText(),
              QStringLiteral("The next sync sends 2 files (34 bytes) and deletes 0 files from "
                             "the device."));
    ASSERT_TRUE(syncAndWait(app).succeeded());
    press(app.openSheet(), QStringLiteral("OK"));
    // Asked again after the sync: nothing left to send.
    ASSERT_TRUE(estimated());
    EXPECT_EQ(app.nextSyncText(),
              QStringLiteral("The next sync sends 0 files (0 bytes) and deletes 0 files from "
                             "the device."));

    // 5 kB more does not fit into 1 kB: the bar says so, and Sync asks first.
    app.addIndexesToSyncList({big});
    ASSERT_TRUE(estimated());
    EXPECT_EQ(app.nextSyncText(),
              QStringLiteral("The next sync sends 1 file (5.0 kB) and deletes 0 files from the "
                             "device."));
    ASSERT_TRUE(app.capacityBar()->shown().has_value());
    EXPECT_FALSE(app.capacityBar()->shown()->fits());
    EXPECT_TRUE(app.capacityBar()->text().endsWith(
        QStringLiteral("the next sync sends 5.0 kB, but 1.0 kB is free")));
    std::optional<SyncResult> ended;
    QObject::connect(&app, &AppController::syncEnded, [&](const SyncResult& r) { ended = r; });
    const std::string before = device.commandLog();
    app.syncButton()->click();
    ASSERT_NE(app.openSheet(), nullptr);
    EXPECT_EQ(app.openSheet()->windowTitle(), QStringLiteral("Not enough room on the device"));
    EXPECT_EQ(app.openSheet()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(app.progress()->isVisible());
    press(app.openSheet(), QStringLiteral("Cancel"));
    EXPECT_TRUE(app.syncButton()->isEnabled());
    EXPECT_EQ(device.commandLog(), before);
    EXPECT_FALSE(ended.has_value());
    // Continue syncs anyway (the device has the room it said it lacked).
    app.syncButton()->click();
    ASSERT_NE(app.openSheet(), nullptr);
    press(app.openSheet(), QStringLiteral("Continue"));
    ASSERT_TRUE(waitFor([&] { return ended.has_value() && app.openSheet() != nullptr; }, 30000));
    EXPECT_TRUE(ended->succeeded()) << why(*ended);
    EXPECT_EQ(device.tree().count("unknown/unknown/big.mp3"), 1u);
    press(app.openSheet(), QStringLiteral("OK"));
}

TEST_F(AppControllerTest, MusicForThisDeviceIsKeptForTheDeviceAndChangesTheNextSync) {
    testsupport::TempDir music;
    useLibrary(music, {{"Mix", {"two.mp3"}}});
    // A real FLAC beside it, which the sync can convert.
    std::filesystem::copy_file(std::string(QUILLORY_SAMPLE_LIBRARY) +
                                   "/music/Sigrún Ó/Kyrrð/01 Þögn.flac",
                               music.file("music/one.flac"));
    music.write("lists/Mix.m3u", "../music/one.flac\n../music/two.mp3\n");
    AppController app;
    // Nothing to choose for until a device is connected.
    app.chooseConversion();
    EXPECT_EQ(app.conversionDialog(), nullptr);
    DeviceFixture device;
    connectTo(app, device.port());
    app.addAll();
    auto estimated = [&] {
        return waitFor([&] {
            return !app.estimating() && app.nextSyncText().startsWith(QStringLiteral("The next"));
        });
    };
    ASSERT_TRUE(estimated());
    const QString asItIs = app.nextSyncText();

    app.chooseConversion();
    ConversionDialog* sheet = app.conversionDialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->rule().mode, ConversionRule::Mode::Off);
    EXPECT_EQ(sheet->artSize(), 600);
    EXPECT_FALSE(sheet->formatChoice()->isEnabled());
    sheet->whichTracks()->setCurrentIndex(1);
    sheet->formatChoice()->setCurrentIndex(
        sheet->formatChoice()->findText(QStringLiteral("MP3")));
    EXPECT_EQ(sheet->qualityChoice()->value(), 192);  // the format's own default
    sheet->qualityChoice()->setValue(128);
    sheet->artSizeChoice()->setValue(300);
    sheet->accept();

    // Kept for this device, and the next sync's figures asked again: the FLAC goes as MP3.
    const ConversionRule kept = ConversionSettings::rule(*app.connectedDevice());
    EXPECT_EQ(kept.text(), QStringLiteral("mp3:128"));
    EXPECT_EQ(kept.mode, ConversionRule::Mode::Lossless);
    EXPECT_EQ(ConversionSettings::artSize(*app.connectedDevice()), 300);
    ASSERT_TRUE(estimated());
    EXPECT_NE(app.nextSyncText(), asItIs);
    ASSERT_TRUE(syncAndWait(app).succeeded());
    press(app.openSheet(), QStringLiteral("OK"));
    EXPECT_EQ(device.tree().count("Sigrún Ó/Kyrrð/one.mp3"), 1u);
    EXPECT_EQ(device.tree().count("unknown/unknown/two.mp3"), 1u);

    // The sheet opens again with the device's choices.
    app.chooseConversion();
    sheet = app.conversionDialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->rule().text(), QStringLiteral("mp3:128"));
    EXPECT_EQ(sheet->artSize(), 300);
    sheet->reject();
}

TEST_F(AppControllerTest, UnreadableLibraryRefusesTheSyncAndLeavesTheDevice) {
    testsupport::TempDir music;
    const QString lists = useLibrary(music, {{"Mix", {"one.mp3", "two.mp3"}}});
    DeviceFixture device;
    {
        AppController app;
        EXPECT_EQ(app.libraryNoticeText(), QString());
        app.addAll();
        connectTo(app, device.port());
        ASSERT_TRUE(syncAndWait(app).succeeded());
        press(app.openSheet(), QStringLiteral("OK"));
    }
    ASSERT_EQ(device.tree().size(), 3u);  // two tracks and the playlist
    const auto onDevice = device.tree();

    // The library goes (a renamed folder, an unplugged drive): at the next start the window
    // says so, names the library and points to File > Choose...; the saved list shows missing.
    std::filesystem::rename(music.file("lists"), music.file("gone"));
    for (const bool restarted : {true, false}) {
        std::optional<AppController> app;
        app.emplace();
        if (!restarted) {
            // Or it goes while the program runs, after the window read it.
            std::filesystem::rename(music.file("gone"), music.file("lists"));
            app.reset();
            app.emplace();
            EXPECT_EQ(app->libraryNoticeText(), QString());
            std::filesystem::rename(music.file("lists"), music.file("gone"));
        } else {
            EXPECT_TRUE(app->libraryNoticeText().contains(lists));
            EXPECT_TRUE(app->libraryNoticeText().contains(
                QStringLiteral("File > Choose Music Library File...")));
            EXPECT_EQ(shownSyncList(*app),
                      QStringList{PlaylistListModel::missingText(QStringLiteral("Mix"))});
        }
        connectTo(*app, device.port());
        const std::string commands = device.commandLog();
        EXPECT_EQ(syncHeldBack(*app), LibraryGuard::Verdict::Refuse);
        EXPECT_EQ(app->openSheet()->windowTitle(), LibraryGuard::refusalTitle());
        EXPECT_TRUE(app->openSheet()->informativeText().contains(lists));
        EXPECT_FALSE(app->progress()->isVisible());
        EXPECT_TRUE(app->libraryNoticeText().contains(lists));
        press(app->openSheet(), QStringLiteral("OK"));
        EXPECT_TRUE(waitFor([&] { return app->syncButton()->isEnabled(); }));
        // Nothing reached the device: not a command, not a deletion.
        EXPECT_EQ(device.commandLog(), commands);
        EXPECT_EQ(device.tree(), onDevice);
        EXPECT_EQ(app->lists().syncPlaylist(), QStringList{QStringLiteral("Mix")});
    }
}

TEST_F(AppControllerTest, PlaylistGoneFromTheLibraryIsMarkedAndAskedAbout) {
    testsupport::TempDir music;
    useLibrary(music, {{"Keep", {"one.mp3"}}, {"Old", {"two.mp3", "three.mp3"}}});
    DeviceFixture device;
    {
        AppController app;
        app.addAll();
        connectTo(app, device.port());
        ASSERT_TRUE(syncAndWait(app).succeeded());
        press(app.openSheet(), QStringLiteral("OK"));
    }
    const auto onDevice = device.tree();
    ASSERT_EQ(onDevice.count("unknown/unknown/two.mp3"), 1u);
    std::filesystem::remove(music.file("lists/Old.m3u"));

    AppController app;
    EXPECT_EQ(app.libraryNoticeText(), QString());
    EXPECT_EQ(shownSyncList(app),
              (QStringList{QStringLiteral("Keep"),
                           PlaylistListModel::missingText(QStringLiteral("Old"))}));
    connectTo(app, device.port());
    const std::string commands = device.commandLog();
    // Cancel, and Escape, leave the device as it was.
    for (const bool byEscape : {false, true}) {
        EXPECT_EQ(syncHeldBack(app), LibraryGuard::Verdict::Confirm);
        QMessageBox* ask = app.openSheet();
        EXPECT_EQ(ask->windowTitle(), LibraryGuard::confirmationTitle());
        EXPECT_TRUE(ask->informativeText().contains(QStringLiteral("\"Old\"")));
        EXPECT_FALSE(app.progress()->isVisible());
        if (byEscape) {
            escape(ask);
        } else {
            press(ask, QStringLiteral("Cancel"));
        }
        EXPECT_EQ(app.openSheet(), nullptr);
        EXPECT_FALSE(app.progress()->isVisible());
        EXPECT_TRUE(waitFor([&] { return app.syncButton()->isEnabled(); }));
        EXPECT_EQ(device.commandLog(), commands);
        EXPECT_EQ(device.tree(), onDevice);
    }

    // Continue syncs, and the missing playlist's tracks leave the device.
    EXPECT_EQ(syncHeldBack(app), LibraryGuard::Verdict::Confirm);
    std::optional<SyncResult> ended;
    QObject::connect(&app, &AppController::syncEnded, [&](const SyncResult& r) { ended = r; });
    press(app.openSheet(), QStringLiteral("Continue"));
    ASSERT_TRUE(waitFor([&] { return ended && app.openSheet() != nullptr; }, 30000));
    EXPECT_TRUE(ended->succeeded()) << why(*ended);
    EXPECT_EQ(ended->summary.deleted, 2);
    EXPECT_EQ(device.tree().count("unknown/unknown/two.mp3"), 0u);
    EXPECT_EQ(device.tree().count("unknown/unknown/one.mp3"), 1u);
    press(app.openSheet(), QStringLiteral("OK"));
}

// Device > Send Everything Again asks in a sheet on the window; agreed to, it holds for the
// next sync only.
TEST_F(AppControllerTest, SendEverythingAgainAsksFirstAndHoldsForOneSync) {
    testsupport::TempDir music;
    useLibrary(music, {{"A", {"one.mp3"}}});
    DeviceFixture device;
    AppController app;
    connectTo(app, device.port());
    app.addIndexesToSyncList({0});
    QAction* resend = nullptr;
    for (QAction* action : app.window()->menuBar()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Send &Everything Again...")) resend = action;
    }
    ASSERT_NE(resend, nullptr);
    for (const auto& [button, pending] :
         {std::pair{QStringLiteral("Cancel"), false}, {QStringLiteral("Send Everything"), true}}) {
        resend->trigger();
        QMessageBox* ask = app.openSheet();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->windowTitle(), QStringLiteral("Send everything again?"));
        EXPECT_EQ(ask->windowModality(), Qt::WindowModal);
        EXPECT_EQ(ask->parentWidget(), app.window());
        press(ask, button);
        EXPECT_EQ(app.resendAllPending(), pending) << button.toStdString();
    }
    ASSERT_TRUE(syncAndWait(app).succeeded());
    EXPECT_FALSE(app.resendAllPending());
    press(app.openSheet(), QStringLiteral("OK"));
}

TEST_F(AppControllerTest, SummaryLineAndMessagesShownLiterally) {
    testsupport::TempDir music;
    useLibrary(music, {{"A", {"one.mp3", "two.mp3"}},
                       {"B", {"three.mp3", "four.mp3"}},
                       {"C", {"five.mp3", "six.mp3"}}});
    DeviceFixture device;
    AppController app;
    connectTo(app, device.port());
    app.addIndexesToSyncList({0, 1});  // A and B
    ASSERT_TRUE(syncAndWait(app).succeeded());
    press(app.openSheet(), QStringLiteral("OK"));

    // A stays (present), B goes (deleted), C comes: its first track declined, the other sent.
    FaultPlan decline;
    decline.parse("other-response:syncmedia");
    device.device().setFault(decline);
    app.removeIndexesFromSyncList({1});
    app.addIndexesToSyncList({2});
    const SyncResult result = syncAndWait(app);
    ASSERT_TRUE(result.succeeded()) << why(result);
    EXPECT_EQ(app.openSheet()->informativeText(),
              QStringLiteral("Sync is complete.\n1 track sent, 2 deleted from the device, 2 "
                             "already there, 0 skipped (unreadable), 1 declined by the device."));
    EXPECT_EQ(result.declinedFiles, QStringList{QStringLiteral("unknown/unknown/five.mp3")});
    press(app.openSheet(), QStringLiteral("OK"));

    // A device's message with "&", quotes and markup reaches the sheet as plain text.
    const QString reason =
        QStringLiteral("Simon & Garfunkel's \"Bridge\" <b>won't</b> fit &amp; more");
    FaultPlan refuse;
    refuse.parse("refuse:syncmedia:" + reason.toStdString());
    device.device().setFault(refuse);
    app.addIndexesToSyncList({1});
    const SyncResult refused = syncAndWait(app);
    EXPECT_EQ(kindOf(refused), media::ErrorKind::Refused);
    QMessageBox* error = app.openSheet();
    ASSERT_NE(error, nullptr);
    // The refused file, then the device's reason, then what to do.
    EXPECT_TRUE(error->informativeText().startsWith(refused.error->message))
        << error->informativeText().toStdString();
    EXPECT_TRUE(refused.error->message.endsWith(QStringLiteral(".mp3: ") + reason))
        << refused.error->message.toStdString();
    const auto* shown = error->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), error->informativeText());
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    press(error, QStringLiteral("OK"));
}

TEST_F(AppControllerTest, CancelDuringALargeFile) {
    testsupport::TempDir library;
    std::string big(24 * 1024 * 1024, '\0');
    std::mt19937 random(3);
    for (char& byte : big) byte = static_cast<char>(random());
    library.write("music/big.mp3", big);
    library.write("lists/Big.m3u", "../music/big.mp3\n");
    qputenv("QUILLORY_LIBRARY", QByteArray::fromStdString(library.file("lists")));
    DeviceOptions slow;
    slow.fault.parse("slow:syncmedia:2000000");
    DeviceFixture device(slow);
    AppController app;
    connectTo(app, device.port());
    app.addAll();

    std::optional<SyncResult> ended;
    int endings = 0;
    QObject::connect(&app, &AppController::syncEnded, [&](const SyncResult& r) {
        ended = r;
        ++endings;
    });
    app.syncButton()->click();
    int cancelRequests = 0;
    QObject::connect(app.progress(), &ProgWinController::cancelRequested,
                     [&] { ++cancelRequests; });
    // The file is on its way: the sheet counts the tracks sent.
    ASSERT_TRUE(waitFor(
        [&] { return app.progress()->titleText() == QStringLiteral("0 of 1 track sent"); }));
    // Cancel, then Escape as well: both ask, and the sheet stays until the sync has ended.
    app.progress()->findChild<QPushButton*>()->click();
    escape(app.progress());
    EXPECT_EQ(cancelRequests, 2);
    EXPECT_TRUE(app.progress()->isVisible());
    ASSERT_TRUE(waitFor([&] { return ended.has_value() && app.openSheet() != nullptr; }));
    // The second request has no further effect: one sync, ended once, as cancelled.
    EXPECT_EQ(endings, 1);
    EXPECT_TRUE(ended->cancelled());
    EXPECT_EQ(ended->error->message, QStringLiteral("operation canceled by user.."));
    // Not an error: a plain sheet that says the sync stopped and what it had done, OK only.
    EXPECT_EQ(app.openSheet()->windowTitle(), QStringLiteral("The sync was stopped"));
    EXPECT_TRUE(app.openSheet()->informativeText().startsWith(
        QStringLiteral("Done before it stopped: 0 tracks sent,")))
        << app.openSheet()->informativeText().toStdString();
    EXPECT_EQ(app.openSheet()->buttons().size(), 1);
    EXPECT_FALSE(app.progress()->isVisible());
    // The device lets the cut-off file go once it has dropped the connection: nothing of it
    // under its name, and no partial file either.
    device.device().setFault(FaultPlan());
    ASSERT_TRUE(device.device().waitUntilIdle(std::chrono::seconds(20)));
    for (const auto& [name, bytes] : device.tree()) {
        EXPECT_EQ(name.find("big.mp3"), std::string::npos) << name;
        EXPECT_EQ(name.find(".quillory-part"), std::string::npos) << name;
    }
    // One more Escape lands on the sheet: it means OK, and starts nothing (once the estimate
    // of the next sync, asked after every sync, has ended).
    ASSERT_TRUE(waitFor([&] {
        return !app.estimating() && app.nextSyncText().startsWith(QStringLiteral("The next"));
    }));
    const std::string commands = device.commandLog();
    escape(app.openSheet());
    EXPECT_EQ(app.openSheet(), nullptr);
    EXPECT_FALSE(app.progress()->isVisible());  // no new sync started
    EXPECT_TRUE(waitFor([&] { return app.syncButton()->isEnabled(); }));
    EXPECT_EQ(device.commandLog(), commands);
    EXPECT_EQ(endings, 1);

    // A Cancel with no sync running finds nothing to stop, and the next sync runs to its end.
    app.progress()->cancelSync();
    EXPECT_EQ(cancelRequests, 3);
    const SyncResult next = syncAndWait(app);
    EXPECT_TRUE(next.succeeded()) << why(next);
    EXPECT_EQ(endings, 2);
    ASSERT_EQ(device.tree().count("unknown/unknown/big.mp3"), 1u);
    EXPECT_TRUE(device.tree().at("unknown/unknown/big.mp3") == big);
    press(app.openSheet(), QStringLiteral("OK"));
}

TEST_F(AppControllerTest, DesktopConventions) {
    // Every button and menu item has a mnemonic; F1 is help.
    {
        AppController app;
        for (QPushButton* button : app.window()->findChildren<QPushButton*>()) {
            EXPECT_TRUE(button->text().contains(QLatin1Char('&'))) << button->text().toStdString();
        }
        bool f1 = false;
        for (QAction* action : app.window()->findChildren<QAction*>()) {
            if (action->isSeparator() || action->menu() != nullptr || action->text().isEmpty())
                continue;
            EXPECT_TRUE(action->text().contains(QLatin1Char('&'))) << action->text().toStdString();
            f1 = f1 || action->shortcut() == QKeySequence(Qt::Key_F1);
        }
        EXPECT_TRUE(f1);
        // Alt and a letter reaches one control of the window, or one menu of its bar: a letter
        // two of them share only moves the focus between them.
        std::map<QChar, QString> byLetter;
        const auto letterOf = [](const QString& text) {
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
        };
        QStringList texts;
        for (QPushButton* button : app.window()->findChildren<QPushButton*>()) {
            texts << button->text();
        }
        for (QAction* action : app.window()->menuBar()->actions()) texts << action->text();
        for (const QString& text : texts) {
            const QChar letter = letterOf(text);
            if (letter.isNull()) continue;
            const auto [taken, fresh] = byLetter.emplace(letter, text);
            EXPECT_TRUE(fresh) << text.toStdString() << " and " << taken->second.toStdString();
        }
        // Connect, Sync and Disconnect are in the Device menu with keys of their own.
        QStringList deviceKeys;
        for (QAction* action : app.window()->menuBar()->actions()) {
            if (action->text() != QStringLiteral("&Device")) continue;
            for (QAction* item : action->menu()->actions()) {
                if (!item->shortcut().isEmpty()) {
                    deviceKeys << item->text() + QLatin1Char(' ') + item->shortcut().toString();
                }
            }
        }
        EXPECT_EQ(deviceKeys, (QStringList{QStringLiteral("&Connect... Ctrl+K"),
                                           QStringLiteral("&Sync Ctrl+Return"),
                                           QStringLiteral("&Disconnect Ctrl+Shift+K")}));

        // Every control has a name a screen reader can say: its own or its heading's.
        const QList<QWidget*> controls = app.window()->findChildren<QWidget*>();
        int named = 0;
        for (QWidget* control : controls) {
            const bool interactive = (control->focusPolicy() & Qt::TabFocus) != 0 &&
                                     control->isVisibleTo(app.window()) &&
                                     qobject_cast<QScrollBar*>(control) == nullptr;
            if (!interactive) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << control->metaObject()->className() << " "
                << control->objectName().toStdString();
            ++named;
        }
        EXPECT_GE(named, 10);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(app.sourceView())->text(QAccessible::Name),
                  QStringLiteral("Playlists in your music library"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(app.ratingControl())->text(QAccessible::Name),
                  QStringLiteral("Rate the device app"));

        // Tab goes through the window as it reads: the filter, the library, the buttons
        // between the lists, the sync list.
        QWidget* at = app.filterInput();
        QStringList path;
        for (int step = 0; step < 4; ++step) {
            at = at->nextInFocusChain();
            while ((at->focusPolicy() & Qt::TabFocus) == 0 || !at->isEnabled()) {
                at = at->nextInFocusChain();
            }
            path << QAccessible::queryAccessibleInterface(at)->text(QAccessible::Name);
        }
        EXPECT_EQ(path, (QStringList{QStringLiteral("Playlists in your music library"),
                                     QStringLiteral("Add >"), QStringLiteral("Add All >>"),
                                     QStringLiteral("< Remove")}));

        // Enter (or a double-click) moves a playlist to the other list; Delete removes the
        // selected ones from the sync list.
        auto key = [](QWidget* to, int code) {
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
            QApplication::sendEvent(to, &press);
        };
        app.window()->show();
        app.sourceView()->setCurrentIndex(app.sourceShown()->index(2, 0));
        key(app.sourceView(), Qt::Key_Return);
        app.sourceView()->setCurrentIndex(app.sourceShown()->index(0, 0));
        key(app.sourceView(), Qt::Key_Return);
        EXPECT_EQ(app.lists().syncPlaylist(),
                  (QStringList{QStringLiteral("Café Nights"), QStringLiteral("Morning Mix")}));
        app.syncView()->setFocus();
        app.syncView()->setCurrentIndex(app.syncModel()->index(0));
        key(app.syncView(), Qt::Key_Delete);
        EXPECT_EQ(app.lists().syncPlaylist(), QStringList{QStringLiteral("Morning Mix")});
        app.syncView()->setCurrentIndex(app.syncModel()->index(0));
        key(app.syncView(), Qt::Key_Return);
        EXPECT_TRUE(app.lists().syncPlaylist().isEmpty());

        // Help > About names the version, the licence and the home page.
        app.about();
        ASSERT_NE(app.aboutSheet(), nullptr);
        EXPECT_TRUE(app.aboutSheet()->text().contains(ProgramIdentity::shared().getAppVersion()));
        EXPECT_TRUE(app.aboutSheet()->text().contains(QStringLiteral("Licence: ")));
        EXPECT_TRUE(app.aboutSheet()->text().contains(ProgramIdentity::helpPage()));
        app.aboutSheet()->close();

        app.window()->setGeometry(70, 60, 640, 420);
        app.window()->close();
    }
    // The window comes back where and as large as it was left.
    AppController again;
    EXPECT_EQ(again.window()->size(), QSize(640, 420));
}

// The dialogs on the screen now, by title.
QStringList visibleDialogs() {
    QStringList titles;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) != nullptr && widget->isVisible()) {
            titles << widget->windowTitle();
        }
    }
    return titles;
}

TEST_F(AppControllerTest, StartUpShowsOneDialogAtATimeInOrder) {
    // A start after a crash, with an update on offer.
    testsupport::HttpFixture updates;
    updates.answer("/apps/quillorymac/desktop/updates/update.xml",
                   {200, "<?xml version=\"1.0\"?><update><version>99.0.0</version><source>" +
                             updates.base() + "/p.deb</source></update>"});
    qputenv("QUILLORY_UPDATE_SERVER", QByteArray::fromStdString(updates.base()));
    testsupport::TempDir working;
    working.write("running.marker", "1234");
    FeedbackReporter reporter(QString::fromStdString(working.path().string()));
    ASSERT_TRUE(reporter.previousRunCrashed());
    testsupport::PageCatcher pages;

    AppController app;
    app.window()->resize(800, 500);
    app.window()->move(40, 30);
    app.window()->show();
    AppDelegate delegate(app, &reporter);
    delegate.start();
    const QPoint centre = app.window()->frameGeometry().center();
    auto centred = [&](QWidget* dialog) {
        return (dialog->frameGeometry().center() - centre).manhattanLength() <= 4;
    };

    // The crash offer, alone, centred, with its buttons.
    QMessageBox* offer = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) offer = box;
    }
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(visibleDialogs(), QStringList{offer->windowTitle()});
    EXPECT_TRUE(centred(offer));
    EXPECT_EQ(offer->buttons().size(), 2);
    EXPECT_TRUE(pages.opened.isEmpty());
    press(offer, QStringLiteral("&Not Now"));

    // Then the connection dialog, alone: the update is news in a bar, not a sheet.
    ASSERT_TRUE(
        waitFor([&] { return app.connection() && app.connection()->window()->isVisible(); }));
    EXPECT_EQ(visibleDialogs(), QStringList{app.connection()->window()->windowTitle()});
    EXPECT_TRUE(centred(app.connection()->window()));
    ASSERT_TRUE(waitFor([&] { return app.updateBar()->isVisibleTo(app.window()); }));
    EXPECT_TRUE(app.updateBar()->text().contains(QStringLiteral("99.0.0")));
    EXPECT_EQ(app.update(), nullptr);
    app.connection()->cancelConnectionWindow();
    // Start-up is over and nothing opened in the browser.
    QApplication::processEvents();
    EXPECT_TRUE(pages.opened.isEmpty());
    EXPECT_TRUE(visibleDialogs().isEmpty());

    // The bar's button opens the update sheet, which offers the update.
    app.updateBar()->seeButton()->click();
    EXPECT_FALSE(app.updateBar()->isVisibleTo(app.window()));
    ASSERT_TRUE(waitFor([&] { return app.update() && app.update()->downloadEnabled(); }));
    EXPECT_EQ(visibleDialogs(), QStringList{app.update()->window()->windowTitle()});
    EXPECT_TRUE(centred(app.update()->window()));
    app.update()->skip();
    EXPECT_TRUE(visibleDialogs().isEmpty());
    EXPECT_TRUE(pages.opened.isEmpty());
    qunsetenv("QUILLORY_UPDATE_SERVER");
}

TEST_F(AppControllerTest, FirstStartWithoutALibraryAsksForItBeforeTheDevice) {
    qunsetenv("QUILLORY_LIBRARY");
    QSettings().setValue(QStringLiteral("checkforupdates"), false);
    testsupport::TempDir working;
    FeedbackReporter reporter(QString::fromStdString(working.path().string()));
    testsupport::PageCatcher pages;

    AppController app;
    EXPECT_TRUE(app.libraryNoticeText().startsWith(QStringLiteral("No music library was found")));
    app.window()->show();
    AppDelegate delegate(app, &reporter);
    delegate.start();

    // The library first, alone: the connection dialog does not cover the question.
    ASSERT_NE(app.openSheet(), nullptr);
    EXPECT_EQ(app.openSheet()->windowTitle(), QStringLiteral("No music library was found"));
    EXPECT_EQ(visibleDialogs(), QStringList{app.openSheet()->windowTitle()});
    QStringList buttons;
    for (QAbstractButton* button : app.openSheet()->buttons()) buttons << button->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Not Now"), QStringLiteral("Choose &File..."),
                                    QStringLiteral("Choose F&older...")}));
    EXPECT_TRUE(app.connection() == nullptr);
    escape(app.openSheet());

    // Then the device.
    ASSERT_TRUE(
        waitFor([&] { return app.connection() && app.connection()->window()->isVisible(); }));
    EXPECT_EQ(visibleDialogs(), QStringList{app.connection()->window()->windowTitle()});
    app.connection()->cancelConnectionWindow();
    QApplication::processEvents();
    EXPECT_TRUE(visibleDialogs().isEmpty());
    // Nothing opened in the browser, first start or not.
    EXPECT_TRUE(pages.opened.isEmpty());
    EXPECT_EQ(app.update(), nullptr);
}

}  // namespace
