#include "store/event_list_model.h"

#include <QFont>
#include <algorithm>

#include "store/core/event_ring.h"
#include "store/core/grid_cells.h"

Event_List_Model::Event_List_Model(Event_Ring& ring, QObject* parent)
    : Grid_Model(parent), ring_(ring) {
    slots_.reserve(Ring_Slots);
}

int Event_List_Model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(Event_Count(), 1);
}

int Event_List_Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Event_Columns;
}

QVariant Event_List_Model::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::FontRole && role != Sort_Role) ||
        index.row() >= Event_Count())
        return {};
    const Event_Record& record = ring_.Slot[slots_[index.row()]];
    const uint8_t status = Event_Status(record);
    if (status == 0) return {};
    if (role == Sort_Role && index.column() == 0) return qlonglong(record.Time_Received);
    if (role == Qt::FontRole) {
        if (!mark_pending_ || !Is_Pending(record, status)) return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return QString::fromLatin1(Event_Cell_Text(record, status, index.column()));
}

QVariant Event_List_Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Widest_Role) {
        QStringList texts;
        for (const std::string& text : Event_Widest_Texts(section))
            texts << QString::fromLatin1(text);
        return texts;
    }
    if (role != Qt::DisplayRole) return {};
    return QString::fromLatin1(Event_Header(section));
}

QVariant Event_List_Model::Row_Key(int row) const {
    if (row < 0 || row >= Event_Count()) return {};
    return int(slots_[row]);
}

int Event_List_Model::Row_Of_Key(const QVariant& key) const {
    if (!key.isValid()) return -1;
    const auto found = std::find(slots_.begin(), slots_.end(), uint16_t(key.toInt()));
    return found == slots_.end() ? -1 : int(found - slots_.begin());
}

void Event_List_Model::Refresh() {
    std::vector<uint16_t> used;
    used.reserve(Ring_Slots);
    for (uint32_t back = 1; back <= Ring_Slots; ++back) {
        const uint32_t slot = (ring_.Head - back) & (Ring_Slots - 1);
        if (Event_Status(ring_.Slot[slot]) != 0) used.push_back(static_cast<uint16_t>(slot));
    }
    const int rows = std::max(static_cast<int>(used.size()), 1);
    Update_Rows(rows, [&] { slots_.swap(used); });
}
