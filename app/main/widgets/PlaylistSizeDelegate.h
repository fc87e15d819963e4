// Draws a playlist row as usual and its size (PlaylistListModel::kSizeRole, "12 tracks,
// 48.2 MB") at the row's right edge in a quieter colour, so that the name stays what the row
// says. Main thread.
#pragma once

#include <QStyledItemDelegate>

class PlaylistSizeDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
