// Draws a list view's rows within the view's width. A row asks for no width of its own, so the
// view lays every row out as wide as its viewport, never wider: a name that does not fit is
// elided as the view's textElideMode says, and nothing scrolls sideways. Main thread.
#pragma once

#include <QStyledItemDelegate>

class FittingItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style's size for the row, with no width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
