#include "store/grid_model.h"

void Grid_Model::Update_Rows(int rows, const std::function<void()>& make_current) {
    const int old_rows = rowCount();
    if (rows > old_rows) {
        beginInsertRows({}, old_rows, rows - 1);
        make_current();
        endInsertRows();
    } else if (rows < old_rows) {
        beginRemoveRows({}, rows, old_rows - 1);
        make_current();
        endRemoveRows();
    } else {
        make_current();
    }
    emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}
