#include "app/system_log_window.h"

#include <QMenuBar>
#include <QPlainTextEdit>

#include "app/core/log_text.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/window_place.h"

TForm_Log* Form_Log = nullptr;

TForm_Log::TForm_Log(QWidget* main_window) : QMainWindow(main_window) {
    setObjectName(QStringLiteral("Form_Log"));
    setWindowTitle(QStringLiteral("System Log"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    Memo_Log = new QPlainTextEdit(this);
    Memo_Log->setObjectName(QStringLiteral("Memo_Log"));
    Memo_Log->setReadOnly(true);
    Memo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(Memo_Log);
    Log_Menu_Clear = menuBar()->addAction(QStringLiteral("Clear"));
    Log_Menu_Clear->setObjectName(QStringLiteral("Log_Menu_Clear"));
    connect(Log_Menu_Clear, &QAction::triggered, this, &TForm_Log::Log_Menu_ClearClick);
    resize(690, 628 + menuBar()->sizeHint().height());
}

void TForm_Log::Load(const std::string& path) {
    shown_path_ = path;
    const auto lines = Read_Log_Lines(path);
    QStringList text;
    if (lines)
        for (const std::string& line : *lines)
            text << QString::fromStdString(line);
    Memo_Log->setPlainText(text.join(QLatin1Char('\n')));
}

void TForm_Log::Line_Logged(const std::string& path, const std::string& line, bool written) {
    if (written && path == shown_path_)
        Memo_Log->appendPlainText(QString::fromStdString(line));
    else
        Load(path);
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
    if (!event->spontaneous()) Place_Window(this, Window_Centre::On_Screen);
    if (!event->spontaneous()) Load(Current_Log_File_Name());
}
