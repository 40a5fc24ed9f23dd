#include "store/event_list_window.h"

#include <array>
#include <filesystem>

#include <QLabel>
#include <QMenuBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include "app/window_place.h"
#include "store/core/event_ring.h"
#include "store/event_list_model.h"
#include "store/grid_cell_delegate.h"
#include "store/grid_view.h"

namespace {

constexpr std::array<int, 10> column_percent{16, 6, 6, 16, 8, 6, 6, 12, 5, 17};
// A new event shows within a quarter of a second; under load the list is rebuilt at most
// four times a second.
constexpr int Update_Ms = 250;

} // namespace

TForm_Events::TForm_Events(Event_Ring& ring, Ring_Guard guard, std::string ring_path,
                           const Settings_Record& settings, platform::Event& dispatch_gate,
                           std::mutex& intake_frames, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      Confirm([this](const Question& question) { return Ask_Question(this, question); }),
      Timer_Events_Update(new QTimer(this)), ring_(ring), guard_(guard),
      ring_path_(std::move(ring_path)), settings_(settings), dispatch_gate_(dispatch_gate),
      intake_frames_(intake_frames), model_(new Event_List_Model(ring, this)),
      sorted_(Sorted_Model(model_, 3, this)), StringGrid_Events(new QTableView(this)),
      count_panel_(new QLabel(this)) {
    setObjectName("Form_Events");
    setWindowTitle("Event List");
    resize(874, 511);
    setMinimumSize(800, 200);

    StringGrid_Events->setObjectName("StringGrid_Events");
    StringGrid_Events->setModel(sorted_);
    Setup_Grid(StringGrid_Events);
    StringGrid_Events->setItemDelegate(
        new Grid_Cell_Delegate(Selection_Colours, StringGrid_Events));
    StringGrid_Events->viewport()->installEventFilter(this);
    setCentralWidget(Grid_With_Filter(StringGrid_Events, sorted_));
    // Wider than designed where the desktop's font needs it; Place_Window keeps it on screen.
    resize(std::max(width(), Needed_Width(StringGrid_Events)), height());

    QAction* export_events = menuBar()->addAction("Export");
    export_events->setObjectName("Menu_Events_Export");
    export_events->setEnabled(false);
    QAction* clear = menuBar()->addAction("Clear Events");
    clear->setObjectName("Clear1");
    connect(clear, &QAction::triggered, this, &TForm_Events::Clear1Click);

    statusBar()->setObjectName("StatusBar1");
    count_panel_->setObjectName("StatusBar1_Panel0");
    count_panel_->setMinimumWidth(200);
    statusBar()->addWidget(count_panel_);

    Timer_Events_Update->setObjectName("Timer_Events_Update");
    Timer_Events_Update->setInterval(Update_Ms);
    connect(Timer_Events_Update, &QTimer::timeout, this, &TForm_Events::Timer_Events_UpdateTimer);
}

void TForm_Events::Refresh() {
    if (isVisible()) Refresh_Log_Grid();
}

void TForm_Events::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!centred_) {
        Place_Window(this, Window_Centre::On_Screen);
        centred_ = true;
    }
    Refresh_Log_Grid();
    Timer_Events_Update->start();
}

void TForm_Events::hideEvent(QHideEvent* event) {
    Timer_Events_Update->stop();
    QMainWindow::hideEvent(event);
}

void TForm_Events::Timer_Events_UpdateTimer() {
    if (guard_.Changes.load(std::memory_order_acquire) != shown_changes_) Refresh();
}

// The columns follow the grid's width, also when the vertical scroll bar comes or goes.
bool TForm_Events::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StringGrid_Events->viewport() && event->type() == QEvent::Resize)
        Adjust_Grid_Size();
    return QMainWindow::eventFilter(watched, event);
}

void TForm_Events::Refresh_Log_Grid() {
    // Taken before the ring is read: a change made while it is read shows at the next tick.
    shown_changes_ = guard_.Changes.load(std::memory_order_acquire);
    model_->Set_Mark_Pending(settings_.Mon_Port_Open != 0);
    Refresh_Keeping_Selection(StringGrid_Events, sorted_, model_, [this] { model_->Refresh(); });
    count_panel_->setText("Events received: " + QString::number(model_->Event_Count()));
    // The viewport may have changed its size while it was hidden, without a resize event.
    Adjust_Grid_Size();
}

void TForm_Events::Adjust_Grid_Size() {
    Fit_Columns(StringGrid_Events, column_percent);
}

void TForm_Events::Clear1Click() {
    if (!Confirm({"Clear Events", "     Are you sure you want to delete all events?",
                  Answer_Buttons::Ok_Cancel}))
        return;
    if (!std::filesystem::exists(ring_path_)) return;
    // A file that cannot be rewritten keeps its old content until the next store pass writes
    // into it; the ring in memory is cleared all the same.
    // Between two frames of the receiver's intake, never inside one.
    Clear_Events(
        ring_, guard_, ring_path_, dispatch_gate_, [this] { Refresh(); }, &intake_frames_);
}
