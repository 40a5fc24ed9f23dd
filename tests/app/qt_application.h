#pragma once
// The one QApplication of a window test program, made on first use, and a bounded wait that
// keeps the event loop running.
#include <QApplication>
#include <QDeadlineTimer>
#include <functional>

inline void Ensure_Application() {
    static int argc = 1;
    static char name[] = "morvel-window-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

// Processes events until the condition holds or the time-out passes; returns the condition.
inline bool Process_Events_Until(const std::function<bool()>& condition, int timeout_ms = 10000) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return condition();
}
