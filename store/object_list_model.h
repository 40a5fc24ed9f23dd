#pragma once
// The object table as a table: object i on row i, read from the table in memory, with the size
// of the account's own key (if any) in the key column. Every read of the table holds the
// table's mutex (Store_Mutex) only to copy a record out.
#include <QIcon>
#include <mutex>

#include "records/object_record.h"
#include "store/core/key_table.h"
#include "store/grid_model.h"

class Object_List_Model : public Grid_Model {
    Q_OBJECT
  public:
    // Data role that tells whether the row's object is lost (its row is drawn red).
    static constexpr int Lost_Role = Qt::UserRole + 1;

    Object_List_Model(Object_Table& table, std::mutex& store_mutex, QIcon trash,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant Row_Key(int row) const override;
    int Row_Of_Key(const QVariant& key) const override;

    // Takes the table as it is now: rows up to the last object in use, which are counted, and
    // the keys' snapshot for the key column.
    void Refresh();

    // The per-account keys whose sizes the key column shows (none until given).
    void Show_Keys(const Key_Table& keys) { keys_ = &keys; }
    int Object_Count() const { return count_; }
    // A copy of the object on row (0 .. Object_Capacity - 1), taken under the table's mutex.
    Object_Record Row(int row) const;

  private:
    Object_Table& table_;
    std::mutex& store_mutex_;
    const QIcon trash_;
    const Key_Table* keys_ = nullptr;
    std::shared_ptr<const Account_Keys> key_snapshot_;
    int rows_ = 1;
    int count_ = 0;
};

// Rows up to and including the last object in use (records in use are packed at the front);
// the caller holds Store_Mutex.
int Used_Rows(const Object_Table& table);
