#pragma once
// Checks shared by the list windows' tests: every cell text and header of a grid fits its
// column in the grid's font (cells measured bold, as pending events are drawn).
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>

inline void Expect_Nothing_Elided(const QTableView* grid) {
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics cells(bold);
    const QFontMetrics header(grid->horizontalHeader()->font());
    const QAbstractItemModel* model = grid->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        const int width = grid->columnWidth(column) - 2; // text starts 2 pixels in
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        EXPECT_LE(header.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, title).height(),
                  2 * header.lineSpacing())
            << "header " << title.toStdString();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, column).data().toString();
            EXPECT_LE(cells.horizontalAdvance(text), width)
                << "column " << column << " row " << row << " '" << text.toStdString() << "'";
        }
    }
}
