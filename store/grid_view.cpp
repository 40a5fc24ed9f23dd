#include "store/grid_view.h"

#include <algorithm>
#include <vector>

#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include "store/grid_model.h"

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
    // Only when the window is narrower than the columns' content (a small screen).
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setShowGrid(true);
    view->setWordWrap(false);
}

namespace {

// Room around a cell's text: the 2 pixels before it, the grid line and a little air.
constexpr int Text_Margin = 10;

// The narrowest width that shows the header text on at most two lines, breaking at a space.
int Header_Width(const QFontMetrics& metrics, const QString& header) {
    const QStringList words = header.split(' ', Qt::SkipEmptyParts);
    int best = metrics.horizontalAdvance(header);
    for (qsizetype split = 1; split < words.size(); ++split)
        best = std::min(best, std::max(metrics.horizontalAdvance(words.mid(0, split).join(' ')),
                                       metrics.horizontalAdvance(words.mid(split).join(' '))));
    return best;
}

int Content_Width(const QTableView* view, int column) {
    const QAbstractItemModel* model = view->model();
    int width = Header_Width(view->horizontalHeader()->fontMetrics(),
                             model->headerData(column, Qt::Horizontal).toString());
    // Cells may be bold (events waiting for their report): measure them bold.
    QFont bold = view->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (const QString& text :
         model->headerData(column, Qt::Horizontal, Grid_Model::Widest_Role).toStringList())
        width = std::max(width, metrics.horizontalAdvance(text));
    return width + Text_Margin;
}

} // namespace

void Fit_Columns(QTableView* view, std::span<const int> percent_of_width) {
    const int columns = view->model()->columnCount();
    std::vector<int> widths(columns);
    int needed = 0;
    for (int column = 0; column < columns; ++column)
        needed += widths[column] = Content_Width(view, column);
    const int spare = std::max(0, view->viewport()->width() - needed);
    for (int column = 0; column < columns; ++column) {
        const int percent =
            std::size_t(column) < percent_of_width.size() ? percent_of_width[column] : 0;
        view->setColumnWidth(column, widths[column] + spare * percent / 100);
    }
}

int Needed_Width(const QTableView* view) {
    int width = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < view->model()->columnCount(); ++column)
        width += Content_Width(view, column);
    return width;
}
