// One of the main window's two lists (the library's playlists or the sync list) for a view, with
// the drags and drops between them: rows dragged out carry their numbers; the sync list accepts
// rows of the source list (appending them), the source list accepts rows of the sync list
// (removing them), and neither accepts its own rows. Library rows already in the sync list are
// dimmed and say so in their tooltip. Main thread.
#pragma once

#include <QAbstractListModel>
#include <functional>
#include <optional>

#include "library/PlaylistSizes.h"
#include "main/SyncListEditor.h"

class PlaylistListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum class Side { Source, Sync };

    // edited is called after a drop changed the sync list.
    PlaylistListModel(SyncListEditor& editor, Side side, std::function<void()> edited,
                      QObject* parent = nullptr);

    // How a sync-list row whose playlist the library lacks reads.
    static QString missingText(const QString& name) {
        return QStringLiteral("%1 (missing from the library)").arg(name);
    }

    // How the tooltip of a library row in the sync list ends.
    static QString inSyncListText() { return QStringLiteral("In the sync list"); }
    // The role of a row's size in words ("12 tracks, 48.2 MB"); empty until sizes are known
    // and for a playlist the library lacks.
    static constexpr int kSizeRole = Qt::UserRole + 1;

    // Call after the editor's lists changed.
    void reload();
    // Call after only the sync list changed: the library rows' marks are redrawn, while the
    // rows, and so a view's selection, stay.
    void refreshMarks();
    // The library's playlist sizes, read off the window's thread; shown from now on.
    void setSizes(const PlaylistSizes& sizes);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

  private:
    const QStringList& rows() const;
    const char* ownType() const;
    const char* acceptedType() const;

    SyncListEditor& editor;
    Side side;
    std::function<void()> edited;
    std::optional<PlaylistSizes> sizes;
};
