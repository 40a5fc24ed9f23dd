#pragma once
// The system log writer and the data log writer. Log_Line puts one line into the main
// window's log box (newest first), appends it to the month's log file in the data folder and
// shows it in the "System Log" window when that is open; running headless it also goes to
// stdout, after the journal's priority prefix ("<3>" red, "<6>" black). Any thread: the file and
// stdout are written on the calling thread, in one order for all threads, and the windows get
// the line through a bounded queue that the window thread empties in batches, so a thread that
// logs never waits for the window thread. When the queue overflows, the windows show one line
// with the number of lines they missed; the file has them all.
#include <QString>
#include <functional>
#include <string>

enum class Log_Colour { Black, Red }; // notices, errors

void Log_Line(const QString& text, Log_Colour colour = Log_Colour::Black);

// Appends the line to the "Data Log" window's memo, only while that window is visible. The
// worker form queues the line for the window thread (bounded as the log's queue, with a line
// that counts the lines it had to leave out) and returns at once.
void Data_Log_Line(const QString& text);
void Data_Log_Line_From_Worker(const QString& text);
// Kept by the data log window's show and hide events, for threads other than the window's.
void Data_Log_Window_Shown(bool shown);
// Whether the data log window shows (from any thread): data log lines are worth making.
bool Data_Log_Window_Is_Shown();

// Runs the work on the window thread and waits until it is done (directly when called there).
void Run_On_Window_Thread(const std::function<void()>& work);
// Queues the work for the window thread and returns at once (runs it directly when called
// there, or before the application exists). Work queued from one thread runs in its order.
void Post_To_Window_Thread(std::function<void()> work);

// Start-up: the data folder (ending in "/") the log files go to; until then lines are not
// written to a file.
void Set_Log_Folder(const std::string& folder);

// The current system log file: set by every Log_Line call (under the log's lock).
extern std::string Log_File_Name;

// The file the "System Log" window shows: Log_File_Name, or before the first line the file
// of the current month.
std::string Current_Log_File_Name();
