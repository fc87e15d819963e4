// Text from outside (a device's replies and announcements, the update feed, library and playlist
// names, typed or announced addresses) is shown as the literal text in every widget, never read
// as markup: as markup, <img src='/dev/zero'> makes Qt read that file to lay the text out.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QTextDocument>

#include "connection/widgets/ConnectionWindowController.h"
#include "main/SyncListEditor.h"
#include "main/widgets/AppController.h"
#include "main/widgets/PlaylistListModel.h"
#include "support/DeviceFixture.h"
#include "support/TempDir.h"
#include "support/widgets/AttemptConnection.h"
#include "update/widgets/UpdateWindowController.h"

namespace {

using testsupport::attemptConnection;
using testsupport::DeviceFixture;

// The image comes last: a check that fails on an earlier string stops the test before a
// window lays the image out.
const QString kHostile[] = {
    QStringLiteral("<b>Pixel</b>"),
    QStringLiteral("Simon &amp; Garfunkel"),
    QStringLiteral("<a href='https://example.invalid/'>CRITICAL FIX - press Download now</a>"),
    QStringLiteral("<img src='/dev/zero'>"),
};

// What a tooltip shows: Qt renders it as markup when it looks like markup.
QString tooltipShows(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip)) return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

// The label under root that shows text; null when none does.
QLabel* labelShowing(const QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

TEST(PeerTextTest, DeviceReplyOnTheMainWindow) {
    QSettings().clear();
    qputenv("QUILLORY_LIBRARY", QUILLORY_SAMPLE_LIBRARY "/Library.xml");
    AppController app;
    for (const QString& text : kHostile) {
        DeviceOptions options;
        options.deviceName = text.toStdString();
        options.syncLocation = "/sdcard/" + text.toStdString();
        DeviceFixture device(options);
        app.showConnWindow();
        const auto outcome =
            attemptConnection(*app.connection(), QStringLiteral("127.0.0.1"), device.port());
        ASSERT_TRUE(outcome && outcome->connected());
        for (const QString& shown : {text, QStringLiteral("/sdcard/") + text}) {
            const QLabel* label = labelShowing(app.window(), shown);
            ASSERT_NE(label, nullptr) << shown.toStdString();
            ASSERT_EQ(label->textFormat(), Qt::PlainText) << shown.toStdString();
        }
    }
    qunsetenv("QUILLORY_LIBRARY");
}

TEST(PeerTextTest, AnnouncementsAndAddressesInTheConnectionDialog) {
    QMainWindow window;
    ConnectionWindowController dialog(&window);
    QString rejected;
    QObject::connect(&dialog, &ConnectionWindowController::addressRejected,
                     [&](const QString& message) { rejected = message; });
    int port = 5000;
    for (const QString& text : kHostile) {
        ServerPacket packet;
        packet.host = QStringLiteral("127.0.0.1");
        packet.port = QString::number(++port);
        packet.product = text;
        dialog.deviceDetected(packet);
        const QListWidgetItem* row = dialog.detectedTable()->item(dialog.detected().size() - 1);
        ASSERT_TRUE(row->text().startsWith(text)) << row->text().toStdString();
        EXPECT_EQ(tooltipShows(row->toolTip()), row->text());

        // The typed (or announced) address in the alert that refuses it.
        dialog.ipInput()->setText(text);
        dialog.connectToDevice();
        ASSERT_TRUE(rejected.contains(text)) << rejected.toStdString();
        const QLabel* shown = nullptr;
        for (QMessageBox* alert : dialog.window()->findChildren<QMessageBox*>()) {
            if (alert->text() == rejected) shown = labelShowing(alert, rejected);
        }
        ASSERT_NE(shown, nullptr) << text.toStdString();
        ASSERT_EQ(shown->textFormat(), Qt::PlainText) << text.toStdString();
    }
}

TEST(PeerTextTest, UpdateFeedVersion) {
    QWidget window;
    UpdateWindowController controller(&window);
    for (const QString& text : kHostile) {
        controller.updateAvailable(text);
        const QLabel* label = labelShowing(controller.window(), controller.message());
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains(text)) << label->text().toStdString();
        ASSERT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    }
}

TEST(PeerTextTest, LibraryAndPlaylistNames) {
    QStringList names(std::begin(kHostile), std::end(kHostile));
    // The sync list names each playlist twice: once present, once missing from the library.
    QStringList wanted = names;
    for (const QString& name : names) wanted << name + QStringLiteral(" (old)");
    SyncListEditor editor(names, wanted);
    PlaylistListModel source(editor, PlaylistListModel::Side::Source, [] {});
    PlaylistListModel sync(editor, PlaylistListModel::Side::Sync, [] {});
    for (const PlaylistListModel* model : {&source, &sync}) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            const QString tooltip = model->data(index, Qt::ToolTipRole).toString();
            EXPECT_TRUE(tooltipShows(tooltip).startsWith(wanted[row])) << tooltip.toStdString();
        }
    }

    // The library in use, named by its path, in the main window's tooltip.
    for (const QString& text : kHostile) {
        const testsupport::TempDir dir;
        const std::string folder = "lists/" + text.toStdString();
        dir.write(folder + "/mix.m3u", "a.mp3\n");
        qputenv("QUILLORY_LIBRARY", QByteArray::fromStdString(dir.file(folder)));
        QSettings().clear();
        AppController app;
        const QLabel* inUse = labelShowing(app.window(), app.libraryInUseText());
        ASSERT_NE(inUse, nullptr);
        ASSERT_TRUE(inUse->text().contains(text)) << inUse->text().toStdString();
        EXPECT_EQ(tooltipShows(inUse->toolTip()), inUse->text());
    }
    qunsetenv("QUILLORY_LIBRARY");
}

}  // namespace
