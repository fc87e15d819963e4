/*
 * Paints the name through the base delegate in a rect narrowed by the size's width plus a gap,
 * then draws the size right-aligned over the full row.
 */
#include "main/widgets/PlaylistSizeDelegate.h"

#include <QPainter>

#include "main/widgets/PlaylistListModel.h"

namespace {
constexpr int kGap = 12;
}  // namespace

void PlaylistSizeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QString size = index.data(PlaylistListModel::kSizeRole).toString();
    QStyleOptionViewItem name = option;
    // For example, a size 90 pixels wide takes 102 pixels off the name's right edge; an empty size
    // leaves the name its full width.
    const int sizeWidth = size.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(size) + kGap;
    // The name is cut short before it reaches the size, never drawn under it.
    name.rect.setRight(option.rect.right() - sizeWidth);
    FittingItemDelegate::paint(painter, name, index);
    if (size.isEmpty()) return;
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->setPen(selected ? option.palette.highlightedText().color()
                             : option.palette.placeholderText().color());
    painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, size);
    painter->restore();
}
