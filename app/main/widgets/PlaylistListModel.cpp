/*
 * Presents one of the editor's two name lists, chosen by side, without copying it: rows() reads
 * the editor on every call, so the owner calls reload after the lists change and refreshMarks when
 * only the marks change. Dragged rows travel as row numbers under this side's own type, and only
 * the other side's type is accepted. An accepted drop becomes an add or remove call on the editor,
 * and then edited is called.
 */
#include "main/widgets/PlaylistListModel.h"

#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QTextDocument>

PlaylistListModel::PlaylistListModel(SyncListEditor& editor, Side side,
                                     std::function<void()> edited, QObject* parent)
    : QAbstractListModel(parent), editor(editor), side(side), edited(std::move(edited)) {}

void PlaylistListModel::reload() {
    beginResetModel();
    // An empty reset is enough, because rows() already reads the editor's new lists; views drop
    // their selection on a reset.
    endResetModel();
}

void PlaylistListModel::refreshMarks() {
    // On an empty list index(0) is invalid, so nothing is emitted.
    if (rowCount() == 0) return;
    emit dataChanged(index(0), index(rowCount() - 1),
                     {Qt::ToolTipRole, Qt::ForegroundRole, Qt::AccessibleDescriptionRole});
}

void PlaylistListModel::setSizes(const PlaylistSizes& read) {
    sizes = read;
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {kSizeRole});
}

const QStringList& PlaylistListModel::rows() const {
    return side == Side::Source ? editor.playlistNames() : editor.syncPlaylist();
}

const char* PlaylistListModel::ownType() const {
    return side == Side::Source ? SyncListEditor::kSourceType : SyncListEditor::kDestType;
}

const char* PlaylistListModel::acceptedType() const {
    return side == Side::Source ? SyncListEditor::kDestType : SyncListEditor::kSourceType;
}

int PlaylistListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows().size());
}

QVariant PlaylistListModel::data(const QModelIndex& index, int role) const {
    // A row past the end of the editor's current list gets no data.
    if (!index.isValid() || index.row() >= rows().size()) return {};
    const QString& name = rows()[index.row()];
    // A sync-list name the library lacks stays listed (the user decides), but plainly marked:
    // syncing it removes its tracks from the device.
    const bool missing = side == Side::Sync && editor.isMissing(index.row());
    // A library playlist already chosen stays selectable (adding it again changes nothing) but
    // reads as done, so that the ones still to choose stand out.
    const bool chosen = side == Side::Source && editor.isInSyncList(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return missing ? missingText(name) : name;
        case kSizeRole:
            // Empty text makes the delegate reserve no room for a size.
            if (missing || !sizes) return QString();
            return PlaylistSizes::text(sizes->of(name));
        case Qt::ToolTipRole: {
            // The whole name, for a list too narrow to show it.
            QString tip = name;
            if (missing) {
                tip = QStringLiteral(
                          "%1: not in the music library; a sync removes its tracks "
                          "from the device")
                          .arg(name);
            } else if (chosen) {
                tip = QStringLiteral("%1\n%2").arg(name, inSyncListText());
            }
            // A tooltip that looks like markup is read as markup; a name goes in escaped.
            return Qt::convertFromPlainText(tip);
        }
        case Qt::AccessibleDescriptionRole:
            return chosen ? inSyncListText() : QVariant();
        case Qt::FontRole:
            if (missing) {
                QFont font;
                font.setItalic(true);
                return font;
            }
            return {};
        case Qt::ForegroundRole:
            if (missing || chosen)
                return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags PlaylistListModel::flags(const QModelIndex& index) const {
    // Only the root index takes drops; rows can be dragged but are not drop targets.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PlaylistListModel::mimeTypes() const {
    // Together with canDropMimeData, this refuses rows dragged from the same list, whose data
    // carries ownType.
    return {QLatin1String(acceptedType())};
}

QMimeData* PlaylistListModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> dragged;
    // Only row numbers travel, indexes into the dragging side's list, which the editor resolves.
    for (const QModelIndex& index : indexes) dragged << index.row();
    auto* data = new QMimeData;
    data->setData(QLatin1String(ownType()), SyncListEditor::archive(dragged));
    return data;
}

bool PlaylistListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                        const QModelIndex&) const {
    return data != nullptr && data->hasFormat(QLatin1String(acceptedType()));
}

bool PlaylistListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const QList<int> rows = SyncListEditor::unarchive(data->data(QLatin1String(acceptedType())));
    // Where the rows were dropped does not matter: added names go to the end.
    if (side == Side::Sync) {
        editor.addIndexesToSyncList(rows);
    } else {
        editor.removeIndexesFromSyncList(rows);
    }
    // Called after every accepted drop; the model does not reset itself here.
    if (edited) edited();
    return true;
}

Qt::DropActions PlaylistListModel::supportedDropActions() const {
    // Every action is allowed, since a drop is handled the same way whichever one the user chose.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions PlaylistListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}
