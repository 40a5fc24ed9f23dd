#include "app/log_line.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "app/core/log_text.h"
#include "app/core/program_flags.h"
#include "app/core/window_log_queue.h"
#include "app/data_log_window.h"
#include "app/main_window.h"
#include "app/system_log_window.h"

std::string Log_File_Name;

namespace {

// One order for every thread's lines: in the file, on stdout and in the window queue.
std::mutex Log_Mutex;
// The data folder, ending in "/"; "" until start-up has found it.
std::string Log_Folder;
// Enough for several seconds of a flood; beyond it the window shows a count instead.
constexpr size_t Window_Queue_Lines = 10000;
Window_Log_Queue Window_Lines(Window_Queue_Lines);
// Data log lines from other threads: only shown, never written, and only while the window shows.
Window_Log_Queue Data_Lines(Window_Queue_Lines);
std::atomic<bool> Data_Log_Shown{false};

Local_Time Now() {
    return Local_Time_Of(std::chrono::system_clock::now());
}

bool On_Window_Thread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

// The window thread's part: the queued lines into the log box and the "System Log" window.
void Show_Queued_Lines() {
    for (const Window_Log_Entry& entry : Window_Lines.Take()) {
        if (entry.Dropped != 0) {
            const std::string notice = Format_Log_Line(Now(), Dropped_Lines_Text(entry.Dropped));
            if (Main_Form != nullptr)
                Main_Form->Add_Log_Line(QString::fromStdString(notice), Log_Colour::Black);
            if (Form_Log != nullptr && Form_Log->isVisible())
                Form_Log->Memo_Log->appendPlainText(QString::fromStdString(notice));
            continue;
        }
        if (Main_Form != nullptr)
            Main_Form->Add_Log_Line(QString::fromStdString(entry.Line),
                                    entry.Red ? Log_Colour::Red : Log_Colour::Black);
        if (Form_Log == nullptr) continue;
        if (Form_Log->isVisible())
            Form_Log->Line_Logged(entry.File, entry.Line, entry.Written, entry.Red);
        else if (entry.Red)
            Form_Log->Note_Red_Line(entry.Line);
    }
}

// Writes the line to the file and queues it for the window (headless, writes it to stdout
// instead: no window is shown there, and laying lines out in the log box would only take the
// processor from the panels); true when the window thread is to be asked to show the queue.
bool Write_And_Queue(const QString& text, Log_Colour colour) {
    const std::lock_guard<std::mutex> lock(Log_Mutex);
    const Local_Time now = Now();
    std::string line = Format_Log_Line(now, text.toStdString());
    Log_File_Name = Monthly_Log_File_Name(Log_Folder, now);
    // No file before start-up has found the data folder.
    const bool written = !Log_Folder.empty() && Append_Log_Line(Log_File_Name, line);
    if (Headless) {
        // sd-daemon's priority prefix, which the journal reads from a service's output: "err"
        // for a red line, "info" for a black one.
        std::fputs(colour == Log_Colour::Red ? "<3>" : "<6>", stdout);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }
    return Window_Lines.Add(
        {std::move(line), colour == Log_Colour::Red, Log_File_Name, written, 0});
}

} // namespace

void Set_Log_Folder(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(Log_Mutex);
    Log_Folder = folder;
}

std::string Current_Log_File_Name() {
    const std::lock_guard<std::mutex> lock(Log_Mutex);
    return Log_File_Name.empty() ? Monthly_Log_File_Name(Log_Folder, Now()) : Log_File_Name;
}

void Log_Line(const QString& text, Log_Colour colour) {
    const bool ask = Write_And_Queue(text, colour);
    if (On_Window_Thread())
        Show_Queued_Lines(); // the lines of other threads queued before it come first
    else if (ask)
        Post_To_Window_Thread(Show_Queued_Lines);
}

void Data_Log_Line(const QString& text) {
    if (Form_Log_Test != nullptr && Form_Log_Test->isVisible())
        Form_Log_Test->Memo_Log_Test->appendPlainText(text);
}

void Data_Log_Line_From_Worker(const QString& text) {
    if (On_Window_Thread()) {
        Data_Log_Line(text);
        return;
    }
    if (!Data_Log_Shown.load(std::memory_order_relaxed)) return;
    if (!Data_Lines.Add({text.toStdString(), false, {}, false, 0})) return;
    Post_To_Window_Thread([] {
        for (const Window_Log_Entry& entry : Data_Lines.Take())
            Data_Log_Line(entry.Dropped != 0
                              ? QString::number(entry.Dropped) +
                                    QStringLiteral(" data log lines were not shown here.")
                              : QString::fromStdString(entry.Line));
    });
}

void Data_Log_Window_Shown(bool shown) {
    Data_Log_Shown.store(shown, std::memory_order_relaxed);
}

bool Data_Log_Window_Is_Shown() {
    return On_Window_Thread() ? Form_Log_Test != nullptr && Form_Log_Test->isVisible()
                              : Data_Log_Shown.load(std::memory_order_relaxed);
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
