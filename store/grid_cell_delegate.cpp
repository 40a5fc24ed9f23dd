#include "store/grid_cell_delegate.h"

#include <QPainter>

Cell_Colours Selection_Colours(const QModelIndex&, bool selected, const QPalette& palette) {
    if (selected)
        return {palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)};
    return {palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

Grid_Cell_Delegate::Grid_Cell_Delegate(Cell_Colour_Rule colours, QObject* parent)
    : QStyledItemDelegate(parent), colours_(colours) {}

void Grid_Cell_Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const QRect& cell = option.rect;
    const Cell_Colours colours =
        colours_(index, option.state & QStyle::State_Selected, option.palette);
    painter->save();
    painter->fillRect(cell, colours.Background);
    const QVariant icon = index.data(Qt::DecorationRole);
    if (!icon.isNull())
        qvariant_cast<QIcon>(icon).paint(
            painter, QRect(cell.topLeft() + QPoint(4, 0), option.decorationSize));
    painter->setPen(colours.Text);
    if (const QVariant font = index.data(Qt::FontRole); font.isValid())
        painter->setFont(qvariant_cast<QFont>(font).resolve(option.font));
    painter->drawText(cell.adjusted(2, 0, 0, 0), Qt::AlignCenter | Qt::TextSingleLine,
                      index.data().toString());
    painter->restore();
}
