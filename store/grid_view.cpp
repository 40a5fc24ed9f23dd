#include "store/grid_view.h"

#include <algorithm>

#include <QPainter>
#include <QTableView>

namespace {

// 18 pixels a row, more when the desktop's font needs it, so that no text is clipped.
int Row_Height(const QWidget* view) {
    return std::max(18, view->fontMetrics().height() + 4);
}

} // namespace

Grid_Header::Grid_Header(int row_height, QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // The header row is two rows high: header texts wrap onto a second line.
    setMinimumHeight(std::max(2 * row_height, 2 * fontMetrics().lineSpacing() + 4));
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void Grid_Header::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    const QPalette& colours = palette();
    painter->save();
    painter->fillRect(rect, colours.button());
    painter->setPen(colours.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(colours.color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->setPen(colours.color(QPalette::ButtonText));
    painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignCenter | Qt::TextWordWrap,
                      model()->headerData(logical_index, orientation()).toString());
    painter->restore();
}

void Setup_Grid(QTableView* view) {
    const int row_height = Row_Height(view);
    view->setHorizontalHeader(new Grid_Header(row_height, view));
    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(row_height);
    rows->setDefaultSectionSize(row_height);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setShowGrid(true);
    view->setWordWrap(false);
}

void Fit_Columns(QTableView* view, std::span<const int> percent_of_width) {
    const int width = view->viewport()->width();
    for (std::size_t column = 0; column < percent_of_width.size(); ++column)
        view->setColumnWidth(static_cast<int>(column), width * percent_of_width[column] / 100);
}
