/*
 * Keeps every line of one log file in lines_, each with a red flag, and rebuilds the read-only
 * memo from them through the errors-only box and the text filter. Load rereads a file and marks a
 * line red when its text is among the remembered red lines. Line_Logged appends a newly written
 * line or reloads, and showing the window reloads the current file and tells the main window its
 * errors have been seen.
 */
#include "app/system_log_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/core/log_text.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "app/window_place.h"

TForm_Log* Form_Log = nullptr;

TForm_Log::TForm_Log(QWidget* main_window) : QMainWindow(main_window) {
    setObjectName(QStringLiteral("Form_Log"));
    setWindowTitle(QStringLiteral("System Log"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 2, 0, 0);
    auto* filter_row = new QHBoxLayout;
    filter_row->setContentsMargins(4, 0, 4, 0);
    CheckBox_Errors_Only = new QCheckBox(QStringLiteral("&Errors only"));
    CheckBox_Errors_Only->setObjectName(QStringLiteral("CheckBox_Errors_Only"));
    Edit_Filter = new QLineEdit;
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    Edit_Filter->setPlaceholderText(QStringLiteral("Show only lines holding this text"));
    Edit_Filter->setClearButtonEnabled(true);
    filter_row->addWidget(CheckBox_Errors_Only);
    filter_row->addWidget(Edit_Filter, 1);
    column->addLayout(filter_row);
    Memo_Log = new QPlainTextEdit;
    Memo_Log->setObjectName(QStringLiteral("Memo_Log"));
    Memo_Log->setReadOnly(true);
    Memo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(Memo_Log, 1);
    setCentralWidget(central);
    Log_Menu_Clear = menuBar()->addAction(QStringLiteral("Clear"));
    Log_Menu_Clear->setObjectName(QStringLiteral("Log_Menu_Clear"));
    connect(Log_Menu_Clear, &QAction::triggered, this, &TForm_Log::Log_Menu_ClearClick);
    connect(CheckBox_Errors_Only, &QCheckBox::toggled, this, [this] { Show_Lines(); });
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { Show_Lines(); });
    // The menu bar's height is added so that the area below it is 628 pixels high.
    resize(690, 628 + menuBar()->sizeHint().height());
}

void TForm_Log::Load(const std::string& path) {
    shown_path_ = path;
    lines_.clear();
    // When Read_Log_Lines gives nothing, lines_ stays empty. Red is matched on the whole text, so
    // any line whose text equals a remembered red line is shown red.
    if (const auto lines = Read_Log_Lines(path))
        for (const std::string& line : *lines)
            lines_.push_back({QString::fromStdString(line), red_lines_.count(line) != 0});
    Show_Lines();
}

bool TForm_Log::Passes(const Line& line) const {
    if (CheckBox_Errors_Only->isChecked() && !line.Red) return false;
    const QString filter = Edit_Filter->text();
    // An empty filter passes every line; otherwise a case-insensitive substring match is used, so
    // "err" passes a line holding "ERROR".
    return filter.isEmpty() || line.Text.contains(filter, Qt::CaseInsensitive);
}

void TForm_Log::Append_To_Memo(const Line& line) {
    QTextCursor cursor(Memo_Log->document());
    cursor.movePosition(QTextCursor::End);
    // A block is started before every line but the first, so the memo has no empty first or last
    // line.
    if (shown_lines_ != 0) cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(line.Red ? Qt::red : Qt::black);
    cursor.insertText(line.Text, format);
    ++shown_lines_;
}

void TForm_Log::Show_Lines() {
    Memo_Log->clear();
    shown_lines_ = 0;
    QTextCursor batch(Memo_Log->document());
    batch.beginEditBlock();
    for (const Line& line : lines_)
        if (Passes(line)) Append_To_Memo(line);
    batch.endEditBlock();
    // The newest lines are at the end.
    Memo_Log->verticalScrollBar()->setValue(Memo_Log->verticalScrollBar()->maximum());
}

void TForm_Log::Line_Logged(const std::string& path, const std::string& line, bool written,
                            bool red) {
    // The line is noted before the reload check, so a reload by Load marks it red as well.
    if (red) Note_Red_Line(line);
    // A failed write means the file may not hold the line, and another path means another file;
    // either way the memo is rebuilt from the file instead of appended to.
    if (!written || path != shown_path_) {
        Load(path);
        return;
    }
    lines_.push_back({QString::fromStdString(line), red});
    if (!Passes(lines_.back())) return;
    QScrollBar* bar = Memo_Log->verticalScrollBar();
    // Read before appending: the view follows new lines only if it was already at the bottom, and
    // stays where it was if scrolled up.
    const bool at_end = bar->value() == bar->maximum();
    Append_To_Memo(lines_.back());
    if (at_end) bar->setValue(bar->maximum());
}

void TForm_Log::Note_Red_Line(const std::string& line) {
    // A repeated text is neither added again nor moved back, so it keeps its first place in the
    // eviction order.
    if (!red_lines_.insert(line).second) return;
    red_order_.push_back(line);
    // Past Red_Lines_Kept the oldest text is dropped; e.g. the 10001st distinct red line evicts
    // the first one noted.
    if (red_order_.size() <= Red_Lines_Kept) return;
    red_lines_.erase(red_order_.front());
    red_order_.pop_front();
}

void TForm_Log::Log_Menu_ClearClick() {
    if (!Ask_Question({QStringLiteral("Clear Log Records"),
                       QStringLiteral("     Are you sure you want to delete log records?"),
                       QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Cancel},
                      this))
        return;
    const std::string path = Current_Log_File_Name();
    Clear_Log_File(path);
    Load(path);
}

void TForm_Log::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Every show, spontaneous or not, counts as the errors being seen.
    if (Main_Form != nullptr) Main_Form->System_Log_Seen();
    // Placement and reload run only on shows the program asks for; a spontaneous show from the
    // window system keeps the window's place and lines.
    if (!event->spontaneous()) Place_Window(this, Window_Centre::On_Screen);
    if (!event->spontaneous()) Load(Current_Log_File_Name());
}

void TForm_Log::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Brought back from the task bar: its lines are on screen again.
    if ((event->type() == QEvent::WindowStateChange ||
         event->type() == QEvent::ActivationChange) &&
        isVisible() && !isMinimized() && Main_Form != nullptr)
        Main_Form->System_Log_Seen();
}
