#pragma once
// The event list window: the whole event ring, newest event first, with each event's report
// status, and the "Clear Events" command. Hidden until the main window's menu shows it.
#include <string>

#include <QMainWindow>

#include "platform/event.h"
#include "records/event_record.h"
#include "store/question.h"

class QLabel;
class QTableView;
class Event_List_Model;

class TForm_Events : public QMainWindow {
    Q_OBJECT
  public:
    // The ring in memory, the path of its file, and the gate that pauses the dispatcher while
    // the ring is cleared. All three outlive the window.
    TForm_Events(Event_Ring& ring, std::string ring_path, platform::Event& dispatch_gate,
                 QWidget* parent = nullptr);

    // Asks the operator; tests replace it.
    Confirm_Hook Confirm;

  public slots:
    // Shows the ring as it is now; does nothing while the window is hidden. Window thread:
    // the dispatcher runs it after each pass that wrote the ring file.
    void Refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Refresh_Log_Grid();
    void Adjust_Grid_Size();
    void Clear1Click();

    Event_Ring& ring_;
    const std::string ring_path_;
    platform::Event& dispatch_gate_;
    Event_List_Model* model_;
    QTableView* StringGrid_Events;
    QLabel* count_panel_;
    bool centred_ = false;
};
