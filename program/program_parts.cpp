#include "program/program_parts.h"

Worker Thread_Worker(std::string name, QThread& thread) {
    return {std::move(name), [&thread] { thread.start(); },
            [&thread] { thread.requestInterruption(); }, [&thread] { return !thread.isRunning(); }};
}
