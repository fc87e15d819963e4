/*
 * A zero-width hint lets each row take the viewport's width instead of its text's.
 */
#include "main/widgets/FittingItemDelegate.h"

QSize FittingItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    return {0, QStyledItemDelegate::sizeHint(option, index).height()};
}
