#pragma once
// Draws the data cells of the list grids itself, as the grids' owner drawing does: the cell
// filled in its colour, the icon at its left edge, the text on one line, centred, from 2
// pixels right of the cell's left edge. Cheaper than the style's item drawing, which lays out
// every cell's text as a paragraph.
#include <QStyledItemDelegate>

struct Cell_Colours {
    QColor Background;
    QColor Text;
};

// The colours of one cell, given whether its row is selected.
using Cell_Colour_Rule = Cell_Colours (*)(const QModelIndex& cell, bool selected,
                                          const QPalette& palette);

// The window's colours, the highlight colours on a selected row.
Cell_Colours Selection_Colours(const QModelIndex& cell, bool selected, const QPalette& palette);

class Grid_Cell_Delegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    Grid_Cell_Delegate(Cell_Colour_Rule colours, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    const Cell_Colour_Rule colours_;
};
