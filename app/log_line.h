#pragma once
// The system log writer and the data log writer. Log_Line puts one line into the main
// window's log box (newest first), appends it to the month's log file in the data folder and
// shows it in the "System Log" window when that is open; running headless it also goes to
// stdout, after the journal's priority prefix ("<3>" red, "<6>" black). Window thread only: worker
// threads use the _From_Worker forms, which run the call on the window thread and wait for it.
#include <QString>
#include <functional>
#include <string>

enum class Log_Colour { Black, Red }; // notices, errors

void Log_Line(const QString& text, Log_Colour colour = Log_Colour::Black);
void Log_Line_From_Worker(const QString& text, Log_Colour colour = Log_Colour::Black);

// Appends the line to the "Data Log" window's memo, only while that window is visible.
void Data_Log_Line(const QString& text);
void Data_Log_Line_From_Worker(const QString& text);

// Runs the work on the window thread and waits until it is done (directly when called there).
void Run_On_Window_Thread(const std::function<void()>& work);
// Queues the work for the window thread and returns at once (runs it directly when called
// there, or before the application exists). Work queued from one thread runs in its order.
void Post_To_Window_Thread(std::function<void()> work);

// The current system log file: set by every Log_Line call.
extern std::string Log_File_Name;

// The file the "System Log" window shows: Log_File_Name, or before the first line the file
// of the current month.
std::string Current_Log_File_Name();
