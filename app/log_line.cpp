#include "app/log_line.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <chrono>
#include <cstdio>

#include "app/core/log_text.h"
#include "app/core/shared_state.h"
#include "app/data_log_window.h"
#include "app/main_window.h"
#include "app/system_log_window.h"

std::string Log_File_Name;

namespace {
Local_Time Now() {
    return Local_Time_Of(std::chrono::system_clock::now());
}
} // namespace

std::string Current_Log_File_Name() {
    return Log_File_Name.empty() ? Monthly_Log_File_Name(Data_Folder, Now()) : Log_File_Name;
}

void Log_Line(const QString& text, Log_Colour colour) {
    const Local_Time now = Now();
    const std::string line = Format_Log_Line(now, text.toStdString());
    Log_File_Name = Monthly_Log_File_Name(Data_Folder, now);
    if (Main_Form != nullptr) Main_Form->Add_Log_Line(QString::fromStdString(line), colour);
    // No file before start-up has found the data folder.
    const bool written = !Data_Folder.empty() && Append_Log_Line(Log_File_Name, line);
    if (Form_Log != nullptr && Form_Log->isVisible())
        Form_Log->Line_Logged(Log_File_Name, line, written);
    if (Headless) {
        // sd-daemon's priority prefix, which the journal reads from a service's output: "err"
        // for a red line, "info" for a black one.
        std::fputs(colour == Log_Colour::Red ? "<3>" : "<6>", stdout);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void Data_Log_Line(const QString& text) {
    if (Form_Log_Test != nullptr && Form_Log_Test->isVisible())
        Form_Log_Test->Memo_Log_Test->appendPlainText(text);
}

void Run_On_Window_Thread(const std::function<void()>& work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        application, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void Post_To_Window_Thread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

void Log_Line_From_Worker(const QString& text, Log_Colour colour) {
    Run_On_Window_Thread([&] { Log_Line(text, colour); });
}

void Data_Log_Line_From_Worker(const QString& text) {
    Run_On_Window_Thread([&] { Data_Log_Line(text); });
}
