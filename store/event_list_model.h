#pragma once
// The event ring as a table, newest event first, read from the ring in memory.
#include <cstdint>
#include <vector>

#include "records/event_record.h"
#include "store/grid_model.h"

class Event_List_Model : public Grid_Model {
    Q_OBJECT
  public:
    explicit Event_List_Model(Event_Ring& ring, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant Row_Key(int row) const override;
    int Row_Of_Key(const QVariant& key) const override;

    // Takes the used slots as the ring holds them now: slot Head - 1 on the first row, then
    // backwards round the ring; empty slots are skipped.
    void Refresh();
    int Event_Count() const { return static_cast<int>(slots_.size()); }
    // While the automation output is configured, events waiting for their report are bold.
    void Set_Mark_Pending(bool mark) { mark_pending_ = mark; }

  private:
    Event_Ring& ring_;
    std::vector<uint16_t> slots_;
    bool mark_pending_ = false;
};
