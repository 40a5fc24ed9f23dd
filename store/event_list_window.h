#pragma once
// The event list window: the whole event ring, newest event first, with each event's report
// status, and the "Clear Events" command. Hidden until the main window's menu shows it. While
// it is visible, Timer_Events_Update looks at the ring's count of changes four times a second
// and refreshes the list when it moved, whichever thread changed the ring.
#include <cstdint>
#include <mutex>
#include <string>

#include <QMainWindow>

#include "platform/event.h"
#include "records/event_record.h"
#include "records/settings_record.h"
#include "store/core/event_ring.h"
#include "store/question.h"

class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class Event_List_Model;

class TForm_Events : public QMainWindow {
    Q_OBJECT
  public:
    // The ring in memory with its lock and count of changes, the path of its file, and the
    // window thread's live settings (an open link marks the events still to report), the
    // gate that pauses the dispatcher while the ring is cleared, the intake's frame lock that
    // keeps a clear between two frames. All of them outlive the window.
    TForm_Events(Event_Ring& ring, Ring_Guard guard, std::string ring_path,
                 const Settings_Record& settings, platform::Event& dispatch_gate,
                 std::mutex& intake_frames, QWidget* parent = nullptr);

    // Asks the operator; tests replace it.
    Confirm_Hook Confirm;

    // Runs while the window is visible.
    QTimer* Timer_Events_Update;

  public slots:
    // Shows the ring as it is now; does nothing while the window is hidden.
    void Refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Refresh_Log_Grid();
    void Adjust_Grid_Size();
    void Clear1Click();
    void Timer_Events_UpdateTimer();

    Event_Ring& ring_;
    const Ring_Guard guard_;
    // The ring's count of changes when the list last read the ring.
    uint64_t shown_changes_ = 0;
    const std::string ring_path_;
    const Settings_Record& settings_;
    platform::Event& dispatch_gate_;
    std::mutex& intake_frames_;
    Event_List_Model* model_;
    QSortFilterProxyModel* sorted_;
    QTableView* StringGrid_Events;
    QLabel* count_panel_;
    bool centred_ = false;
};
