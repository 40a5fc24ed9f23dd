#pragma once
// The object list window: one row per account with its last event, signal quality and
// supervision time-out, lost objects in red. The operator edits a time-out in place, deletes
// an object with its trash icon, or deletes all objects; "Key..." sets or removes an
// account's own AES key. Supervision itself ticks on the receiver's thread (Ping_Tick, which
// sets Object_Change_Event when an object is lost); the window's one-second timer shows the
// lost count and refreshes the list when the table changed.
#include <functional>
#include <mutex>
#include <string>

#include <QMainWindow>

#include "platform/event.h"
#include "records/object_record.h"
#include "store/core/key_table.h"
#include "store/question.h"

class QAction;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class Object_List_Model;

class TForm_Latest_Events : public QMainWindow {
    Q_OBJECT
  public:
    // The table in memory and the path of its file; Store_Mutex around every read and write of
    // the table and its file; Object_Change_Event (automatic reset), set by the intake after
    // each stored event and by supervision when an object is lost;
    // Dispatch_Gate, which pauses the dispatcher while all objects are deleted. All outlive
    // the window.
    TForm_Latest_Events(Object_Table& table, std::string object_path, std::mutex& store_mutex,
                        platform::Event& object_change_event, platform::Event& dispatch_gate,
                        QWidget* parent = nullptr);

    // Asks the operator; tests replace it.
    Confirm_Hook Confirm;

    // The key column shows the size of each account's own key from keys; the "Key..." action
    // (the grid's context menu, or a click in the key column) runs edit_key with the object's
    // account and refreshes the list after it. Until this is called the action is hidden.
    void Use_Keys(const Key_Table& keys, std::function<void(const std::string& account)> edit_key);

    // Ends the window's timer, at shutdown.
    void Stop_Supervision();

  signals:
    // The number of lost objects moved (after a supervision tick, an event or a deletion).
    void Lost_Objects_Changed(int count);

  public slots:
    // Shows the table as it is now; does nothing while the window is hidden.
    void Refresh();
    // Timer_Ping_Update, every second: the lost count, then a refresh when an object was lost
    // or an event arrived, unless a time-out is being edited.
    void Timer_Ping_UpdateTimer();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Refresh_ID_List_Grid();
    void Adjust_Grid_Size();
    void Place_Edit_Tmr();
    void StringGrid_Latest_EventsSelectCell(const QModelIndex& cell);
    void StringGrid_Latest_EventsClick(const QModelIndex& cell);
    void Edit_TmrChange(const QString& text);
    void Edit_TmrExit();
    void Menu_Delete_ObjectsClick();
    void Count_Lost_Objects();
    void Action_KeyClick();

    Object_Table& table_;
    const std::string object_path_;
    std::mutex& store_mutex_;
    platform::Event& object_change_event_;
    platform::Event& dispatch_gate_;
    Object_List_Model* model_;
    QSortFilterProxyModel* sorted_;
    QTableView* StringGrid_Latest_Events;
    QLineEdit* Edit_Tmr;
    QTimer* Timer_Ping_Update;
    QLabel* count_panel_;
    QLabel* lost_panel_;
    int lost_ = 0;
    QAction* Action_Key;
    std::function<void(const std::string& account)> edit_key_;
    int selected_row_ = 0; // the object whose time-out Edit_Tmr edits
    bool centred_ = false;
};
