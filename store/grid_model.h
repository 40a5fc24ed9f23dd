#pragma once
// Base of the two list models: they read the records in memory whenever a cell is painted,
// so a refresh only moves the row count and tells the view that every cell may have changed.
// The view keeps its selection and scroll position, and repaints just the rows it shows.
#include <functional>

#include <QAbstractTableModel>

class Grid_Model : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Header data role: every text the column's cells can show at their widest (a QStringList).
    static constexpr int Widest_Role = Qt::UserRole + 10;
    // Data role a column sorts by: a time as its count of seconds, anything else as its text.
    static constexpr int Sort_Role = Qt::UserRole + 11;

    // What identifies the record on a row from one refresh to the next, and the row that
    // record is on now (-1 when it is gone).
    virtual QVariant Row_Key(int row) const = 0;
    virtual int Row_Of_Key(const QVariant& key) const = 0;

  protected:
    // Moves the row count from rowCount() to rows (an empty grid keeps one blank row);
    // make_current switches the model to the new content while the view is told of it.
    void Update_Rows(int rows, const std::function<void()>& make_current);
};
