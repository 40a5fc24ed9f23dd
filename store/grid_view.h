#pragma once
// The look shared by the event list and the object list: a table of fixed rows with one
// header row drawn as raised buttons, whole-row selection, a vertical scroll bar only, and
// columns that share out the grid's width by fixed percentages.
#include <functional>
#include <span>

#include <QHeaderView>

class QTableView;
class QSortFilterProxyModel;
class Grid_Model;

class Grid_Header : public QHeaderView {
    Q_OBJECT
  public:
    Grid_Header(int row_height, QWidget* parent);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
};

// Sets the grid's header, row height and behaviour; call after the model is set. A click on
// a header sorts by that column; until then the rows keep the model's order.
void Setup_Grid(QTableView* view);

// The model as the grid shows it: sorted by any column (by Grid_Model::Sort_Role) and
// filtered by the text of the account column.
QSortFilterProxyModel* Sorted_Model(Grid_Model* model, int account_column, QObject* parent);

// The grid below a line with the account filter box "Edit_Filter", as one widget.
QWidget* Grid_With_Filter(QTableView* view, QSortFilterProxyModel* sorted);

// Runs refresh (which moves the model's rows), then selects the record that was selected
// before on whatever row it is now, without telling the view's current-cell handlers.
void Refresh_Keeping_Selection(QTableView* view, QSortFilterProxyModel* sorted, Grid_Model* model,
                               const std::function<void()>& refresh);

// Each column is as wide as its widest possible cell and its header on at most two lines, in
// the view's font; width left over is shared out by the columns' percentages. When the cells
// need more than the view has, the view scrolls sideways.
void Fit_Columns(QTableView* view, std::span<const int> percent_of_width);

// The width the view needs to show every column whole without scrolling sideways.
int Needed_Width(const QTableView* view);
