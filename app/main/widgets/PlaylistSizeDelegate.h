// Draws a playlist row as usual and its size (PlaylistListModel::kSizeRole, "12 tracks,
// 48.2 MB") at the row's right edge in a quieter colour, so that the name stays what the row
// says. Rows fit the view's width (FittingItemDelegate): a long name is elided before the size.
// Main thread.
#pragma once

#include "main/widgets/FittingItemDelegate.h"

class PlaylistSizeDelegate : public FittingItemDelegate {
    Q_OBJECT
  public:
    using FittingItemDelegate::FittingItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
