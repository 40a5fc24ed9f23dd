#include "store/grid_view.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyleOption>
#include <QTableView>
#include <QVBoxLayout>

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
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    // No column sorts at first: the rows keep the model's order.
    setSortIndicator(-1, Qt::AscendingOrder);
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
    if (logical_index == sortIndicatorSection()) {
        // A small arrow in the top right corner, clear of the two lines of text.
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = QRect(rect.right() - 9, rect.top() + 2, 8, 6);
        style()->drawPrimitive(sortIndicatorOrder() == Qt::AscendingOrder
                                   ? QStyle::PE_IndicatorArrowUp
                                   : QStyle::PE_IndicatorArrowDown,
                               &arrow, painter, this);
    }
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
    view->setSortingEnabled(true);
}

QSortFilterProxyModel* Sorted_Model(Grid_Model* model, int account_column, QObject* parent) {
    auto* sorted = new QSortFilterProxyModel(parent);
    sorted->setSourceModel(model);
    sorted->setSortRole(Grid_Model::Sort_Role);
    sorted->setFilterKeyColumn(account_column);
    sorted->setFilterCaseSensitivity(Qt::CaseInsensitive);
    return sorted;
}

QWidget* Grid_With_Filter(QTableView* view, QSortFilterProxyModel* sorted) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 2, 4, 0);
    auto* filter = new QLineEdit;
    filter->setObjectName("Edit_Filter");
    filter->setClearButtonEnabled(true);
    filter->setPlaceholderText("part of an account number");
    auto* label = new QLabel("Account:");
    label->setBuddy(filter);
    row->addWidget(label);
    row->addWidget(filter);
    row->addStretch();
    column->addLayout(row);
    column->addWidget(view, 1);
    QObject::connect(filter, &QLineEdit::textChanged, sorted, [view, sorted](const QString& text) {
        auto* model = static_cast<Grid_Model*>(sorted->sourceModel());
        Refresh_Keeping_Selection(view, sorted, model, [&] { sorted->setFilterFixedString(text); });
    });
    return box;
}

void Refresh_Keeping_Selection(QTableView* view, QSortFilterProxyModel* sorted, Grid_Model* model,
                               const std::function<void()>& refresh) {
    const QModelIndex current = view->currentIndex();
    const QVariant key =
        current.isValid() ? model->Row_Key(sorted->mapToSource(current).row()) : QVariant();
    refresh();
    if (!key.isValid()) return;
    const int row = model->Row_Of_Key(key);
    const QModelIndex shown =
        row < 0 ? QModelIndex() : sorted->mapFromSource(model->index(row, current.column()));
    QItemSelectionModel* selection = view->selectionModel();
    {
        const QSignalBlocker quiet(selection);
        if (shown.isValid())
            selection->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        else
            selection->clear();
    }
    view->viewport()->update();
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
    // The header never makes a section narrower than its minimum.
    return std::max(width + Text_Margin, view->horizontalHeader()->minimumSectionSize());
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
