#pragma once
// The look shared by the event list and the object list: a table of fixed rows with one
// header row drawn as raised buttons, whole-row selection, a vertical scroll bar only, and
// columns that share out the grid's width by fixed percentages.
#include <span>

#include <QHeaderView>

class QTableView;

class Grid_Header : public QHeaderView {
    Q_OBJECT
  public:
    Grid_Header(int row_height, QWidget* parent);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
};

// Sets the grid's header, row height and behaviour; call after the model is set.
void Setup_Grid(QTableView* view);

// Each column is as wide as its widest possible cell and its header on at most two lines, in
// the view's font; width left over is shared out by the columns' percentages. When the cells
// need more than the view has, the view scrolls sideways.
void Fit_Columns(QTableView* view, std::span<const int> percent_of_width);

// The width the view needs to show every column whole without scrolling sideways.
int Needed_Width(const QTableView* view);
