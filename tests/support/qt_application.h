#pragma once
// The one QApplication of a window test program, made on first use, and a bounded wait that
// keeps the event loop running.
#include <functional>

// The application, made on the first call (on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise); it lives until the test program ends.
void Ensure_Application();

// Processes events until the condition holds or the time-out passes; returns the condition.
bool Process_Events_Until(const std::function<bool()>& condition, int timeout_ms = 10000);
