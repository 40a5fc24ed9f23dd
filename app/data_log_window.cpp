#include "app/data_log_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "app/core/log_text.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/window_place.h"
#include "platform/os_error.h"

TForm_Log_Test* Form_Log_Test = nullptr;

TForm_Log_Test::TForm_Log_Test(QWidget* main_window) : QMainWindow(main_window) {
    setObjectName(QStringLiteral("Form_Log_Test"));
    setWindowTitle(QStringLiteral("Data Log"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    Memo_Log_Test = new QPlainTextEdit(this);
    Memo_Log_Test->setObjectName(QStringLiteral("Memo_Log_Test"));
    Memo_Log_Test->setReadOnly(true);
    Memo_Log_Test->setMaximumBlockCount(Memo_Lines);
    setCentralWidget(Memo_Log_Test);
    Meniu_Log_Save = menuBar()->addAction(QStringLiteral("Save"));
    Meniu_Log_Save->setObjectName(QStringLiteral("Meniu_Log_Save"));
    Clear1 = menuBar()->addAction(QStringLiteral("Clear"));
    Clear1->setObjectName(QStringLiteral("Clear1"));
    connect(Meniu_Log_Save, &QAction::triggered, this, &TForm_Log_Test::Meniu_Log_SaveClick);
    connect(Clear1, &QAction::triggered, this, &TForm_Log_Test::Clear1Click);
    resize(676, 473 + menuBar()->sizeHint().height());
}

void TForm_Log_Test::Meniu_Log_SaveClick() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Log file  (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // The replace question is ours, with its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    Save_Memo_To(dialog.selectedFiles().constFirst());
}

bool TForm_Log_Test::Save_Memo_To(const QString& path) {
    if (QFileInfo::exists(path) &&
        !Ask_Question({QStringLiteral("File name already exist"),
                       QStringLiteral("This file name already exist, do you want to override it?"),
                       QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
                      this))
        return false;
    std::vector<std::string> lines;
    const QString text = Memo_Log_Test->toPlainText();
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
    if (const int error = Write_Text_File(path.toStdString(), lines); error != 0) {
        Show_Message(QStringLiteral("Cannot write %1: %2")
                         .arg(path, QString::fromStdString(platform::Os_Error_Text(error))),
                     windowTitle(), QMessageBox::Critical, this);
        return false;
    }
    return true;
}

void TForm_Log_Test::Clear1Click() {
    Memo_Log_Test->clear();
}

void TForm_Log_Test::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) Place_Window(this, Window_Centre::Over_Parent);
    Data_Log_Window_Shown(isVisible());
}

void TForm_Log_Test::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    Data_Log_Window_Shown(isVisible());
}
