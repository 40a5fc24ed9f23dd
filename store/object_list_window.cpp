#include "store/object_list_window.h"

#include <array>
#include <chrono>
#include <limits>

#include <QAction>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/window_place.h"
#include "store/core/grid_cells.h"
#include "store/core/object_table.h"
#include "store/grid_cell_delegate.h"
#include "store/grid_view.h"
#include "store/object_list_model.h"

namespace {

constexpr std::array<int, Object_Columns> column_percent{15, 14, 6, 6, 6, 6, 6, 14, 5, 8, 5, 7};

// A lost object's row is red, with yellow text while it is selected; other rows keep the
// window's colours and show their selection only faintly.
Cell_Colours Object_Row_Colours(const QModelIndex& cell, bool selected, const QPalette& palette) {
    if (cell.data(Object_List_Model::Lost_Role).toBool())
        return {QColor(255, 0, 0),
                selected ? QColor(255, 255, 0) : palette.color(QPalette::HighlightedText)};
    return {selected ? QColor(250, 250, 250) : palette.color(QPalette::Base),
            palette.color(QPalette::Text)};
}

// A longer time-out would overflow the countdown, which counts seconds in 32 bits.
constexpr uint32_t Max_Timeout_Minutes = std::numeric_limits<uint32_t>::max() / 60;

} // namespace

TForm_Latest_Events::TForm_Latest_Events(Object_Table& table, std::string object_path,
                                         std::mutex& store_mutex,
                                         platform::Event& object_change_event,
                                         platform::Event& dispatch_gate, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Confirm([this](const Question& question) { return Ask_Question(this, question); }),
      table_(table), object_path_(std::move(object_path)), store_mutex_(store_mutex),
      object_change_event_(object_change_event), dispatch_gate_(dispatch_gate),
      model_(new Object_List_Model(table, store_mutex, style()->standardIcon(QStyle::SP_TrashIcon),
                                   this)),
      sorted_(Sorted_Model(model_, 1, this)), StringGrid_Latest_Events(new QTableView(this)),
      Edit_Tmr(new QLineEdit(StringGrid_Latest_Events->viewport())),
      Timer_Ping_Update(new QTimer(this)), count_panel_(new QLabel(this)),
      lost_panel_(new QLabel(this)), Action_Key(new QAction(QStringLiteral("Key\u2026"), this)) {
    setObjectName("Form_Latest_Events");
    setWindowTitle("Object List");
    resize(777, 366);
    setMinimumSize(600, 200);

    QTableView* grid = StringGrid_Latest_Events;
    grid->setObjectName("StringGrid_Latest_Events");
    grid->setModel(sorted_);
    Setup_Grid(grid);
    grid->setItemDelegate(new Grid_Cell_Delegate(Object_Row_Colours, grid));
    grid->setIconSize(QSize(16, 16));
    grid->viewport()->installEventFilter(this);
    setCentralWidget(Grid_With_Filter(grid, sorted_));
    // Wider than designed where the desktop's font needs it; Place_Window keeps it on screen.
    resize(std::max(width(), Needed_Width(grid)), height());
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cell) { StringGrid_Latest_EventsSelectCell(cell); });
    connect(grid, &QTableView::clicked, this, &TForm_Latest_Events::StringGrid_Latest_EventsClick);
    // Edit_Tmr lies over its cell wherever the cell goes.
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TForm_Latest_Events::Place_Edit_Tmr);
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
            &TForm_Latest_Events::Place_Edit_Tmr);

    Edit_Tmr->setObjectName("Edit_Tmr");
    // Digits only: the time-out is a whole number of minutes.
    Edit_Tmr->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), Edit_Tmr));
    Edit_Tmr->hide();
    Edit_Tmr->installEventFilter(this);
    connect(Edit_Tmr, &QLineEdit::textEdited, this, &TForm_Latest_Events::Edit_TmrChange);
    // Enter ends the edit as leaving the box does (each change is already saved).
    connect(Edit_Tmr, &QLineEdit::returnPressed, this, [this] {
        Edit_TmrExit();
        StringGrid_Latest_Events->setFocus();
    });

    Action_Key->setObjectName("Action_Key");
    Action_Key->setVisible(false);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid->addAction(Action_Key);
    connect(Action_Key, &QAction::triggered, this, &TForm_Latest_Events::Action_KeyClick);

    QAction* delete_all = menuBar()->addAction("Delete all objects");
    delete_all->setObjectName("Menu_Delete_Objects");
    connect(delete_all, &QAction::triggered, this, &TForm_Latest_Events::Menu_Delete_ObjectsClick);

    statusBar()->setObjectName("StatusBar1");
    count_panel_->setObjectName("StatusBar1_Panel0");
    count_panel_->setMinimumWidth(50);
    statusBar()->addWidget(count_panel_);
    lost_panel_->setObjectName("StatusBar1_Panel1");
    statusBar()->addWidget(lost_panel_);
    Show_Lost_Objects(lost_panel_, 0);

    Timer_Ping_Update->setObjectName("Timer_Ping_Update");
    Timer_Ping_Update->setInterval(1000);
    connect(Timer_Ping_Update, &QTimer::timeout, this,
            &TForm_Latest_Events::Timer_Ping_UpdateTimer);
    Timer_Ping_Update->start();
}

void TForm_Latest_Events::Use_Keys(const Key_Table& keys,
                                   std::function<void(const std::string& account)> edit_key) {
    model_->Show_Keys(keys);
    edit_key_ = std::move(edit_key);
    Action_Key->setVisible(true);
    Refresh();
}

void TForm_Latest_Events::Action_KeyClick() {
    const QModelIndex current = sorted_->mapToSource(StringGrid_Latest_Events->currentIndex());
    if (!edit_key_ || !current.isValid()) return;
    const Object_Record record = model_->Row(current.row());
    if (!Has_Account(record)) return;
    edit_key_(Object_Cell_Text(record, 1));
    Refresh();
}

void TForm_Latest_Events::Stop_Supervision() {
    Timer_Ping_Update->stop();
}

void TForm_Latest_Events::Refresh() {
    if (isVisible()) Refresh_ID_List_Grid();
}

void TForm_Latest_Events::Timer_Ping_UpdateTimer() {
    Count_Lost_Objects();
    // The grid stays as it is while a time-out is edited; the change event waits for later.
    if (Edit_Tmr->isVisible()) return;
    if (object_change_event_.Wait(std::chrono::milliseconds(0))) Refresh();
}

void TForm_Latest_Events::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!centred_) {
        Place_Window(this, Window_Centre::On_Screen);
        centred_ = true;
    }
    Edit_Tmr->hide();
    Refresh_ID_List_Grid();
}

bool TForm_Latest_Events::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the grid's width, also when the vertical scroll bar comes or goes.
    if (watched == StringGrid_Latest_Events->viewport() && event->type() == QEvent::Resize)
        Adjust_Grid_Size();
    // Leaving the edit box ends the edit (its changes are already saved), so that the timer
    // refreshes the grid again.
    if (watched == Edit_Tmr && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        Edit_TmrExit();
    return QMainWindow::eventFilter(watched, event);
}

void TForm_Latest_Events::Count_Lost_Objects() {
    const int lost = int(Count_Objects(table_, store_mutex_).Lost);
    if (lost == lost_) return;
    lost_ = lost;
    Show_Lost_Objects(lost_panel_, lost);
    emit Lost_Objects_Changed(lost);
}

void TForm_Latest_Events::Refresh_ID_List_Grid() {
    Count_Lost_Objects();
    Refresh_Keeping_Selection(StringGrid_Latest_Events, sorted_, model_,
                              [this] { model_->Refresh(); });
    count_panel_->setText("Number of objects: " + QString::number(model_->Object_Count()));
    // The viewport may have changed its size while it was hidden, without a resize event.
    Adjust_Grid_Size();
}

void TForm_Latest_Events::Adjust_Grid_Size() {
    Fit_Columns(StringGrid_Latest_Events, column_percent);
}

void TForm_Latest_Events::Place_Edit_Tmr() {
    Edit_Tmr->setGeometry(StringGrid_Latest_Events->visualRect(
        sorted_->mapFromSource(model_->index(selected_row_, Object_Timeout_Column))));
}

void TForm_Latest_Events::StringGrid_Latest_EventsSelectCell(const QModelIndex& shown) {
    // Rows are sorted and filtered for the view: commands act on the object's own row.
    const QModelIndex cell = sorted_->mapToSource(shown);
    if (!cell.isValid()) return;
    selected_row_ = cell.row();
    const Object_Record record = model_->Row(selected_row_);
    if (cell.column() != Object_Timeout_Column || !Has_Account(record)) {
        Edit_Tmr->hide();
        return;
    }
    Edit_Tmr->setText(QString::number(record.Ping_Timeout));
    Place_Edit_Tmr();
    Edit_Tmr->show();
    Edit_Tmr->setFocus();
    Edit_Tmr->selectAll();
}

void TForm_Latest_Events::StringGrid_Latest_EventsClick(const QModelIndex& shown) {
    const QModelIndex cell = sorted_->mapToSource(shown);
    if (cell.column() == Object_Key_Column) {
        Action_KeyClick();
        return;
    }
    if (cell.column() != Object_Trash_Column) return;
    const uint32_t index = cell.row();
    const Object_Record record = model_->Row(int(index));
    if (!Has_Account(record)) return;
    const QString account = QString::fromLatin1(Object_Cell_Text(record, 1));
    if (!Confirm({Program_Title, "Delete object  " + account + " ?", Answer_Buttons::Yes_No}))
        return;
    // Every record behind it moves up, also objects the receiver added since the last refresh.
    Delete_Object(table_, index, Object_Capacity, object_path_, store_mutex_);
    Refresh();
}

void TForm_Latest_Events::Edit_TmrChange(const QString& text) {
    if (text.isEmpty()) return;
    bool is_number = false;
    const uint minutes = text.toUInt(&is_number);
    if (!is_number || minutes > Max_Timeout_Minutes) return;
    Set_Ping_Timeout(table_, selected_row_, minutes, object_path_, store_mutex_);
}

void TForm_Latest_Events::Edit_TmrExit() {
    Edit_Tmr->hide();
    Refresh();
}

void TForm_Latest_Events::Menu_Delete_ObjectsClick() {
    if (!Confirm({"Clear Events", "     Are you sure you want to delete all objects?",
                  Answer_Buttons::Ok_Cancel}))
        return;
    Edit_Tmr->hide();
    Timer_Ping_Update->stop();
    Delete_All_Objects(table_, object_path_, store_mutex_, dispatch_gate_, [this] { Refresh(); });
    Timer_Ping_Update->start();
}
