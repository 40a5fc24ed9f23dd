#pragma once
// Start-up and shutdown of the receiver, each in its fixed order. Start-up: the single-instance
// lock, the data folder, the event ring, the settings, the object table, the windows (the
// parts create theirs), the timers, the worker threads, then the window or the tray icon.
// Shutdown (the main window's FormClose): see Shutdown below.
#include <chrono>
#include <vector>

#include "program/program_parts.h"

// Runs the receiver until it is ended by "Exit" or SIGTERM/SIGINT. Returns the exit code,
// 0 also when a second copy or a missing data folder ends it at start-up; headless,
// Exit_Store_Cannot_Write when the event store could not be written and the port stayed closed.
int Run_Receiver(int argc, char** argv, bool headless, Program_Parts& parts);

// Asks each worker to stop, the last started first, and waits for each up to timeout_each
// while the window thread keeps processing events, so that a worker's synchronous call into
// the window thread still completes. Returns whether every worker ended.
bool Stop_Workers(const std::vector<Worker>& workers, std::chrono::milliseconds timeout_each);

// The orderly shutdown: pause the dispatcher and wake it, stop the timers, close the sockets,
// stop the workers, release the serial port and the ring image, log "Program closed". Nothing
// is written to the data files. Returns whether every worker ended; if one did not, what it
// may still use is left in place.
bool Shutdown(Program_Parts& parts, Receiver_State& state,
              std::chrono::milliseconds worker_timeout = std::chrono::milliseconds(5000));
