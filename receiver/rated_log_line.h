#pragma once
// A kind of log line that an outsider can make come in floods (refused connections, evicted
// connections, unrecognised data), logged at the rate of Log_Rate: the first of a quiet spell
// with its own details, the rest as one line with their count per 10 s.
#include <QString>
#include <cstdint>

#include "app/core/log_rate.h"
#include "app/log_line.h"

class Rated_Log_Line {
  public:
    // counted: what the count line says after the number, e.g. "connections refused in the
    // last 10 s: all connection slots in use".
    Rated_Log_Line(QString counted, Log_Colour colour)
        : counted_(std::move(counted)), colour_(colour) {}

    // One occurrence at now_ms (steady milliseconds): own_line() is made and logged only when
    // this one is logged with its details.
    template <class Make_Line> void Occurred(int64_t now_ms, const Make_Line& own_line) {
        if (rate_.Occurred(now_ms)) Log_Line(own_line(), colour_);
    }

    // From a timer: the count line, when one is due.
    void Log_Count_Due(int64_t now_ms);

  private:
    Log_Rate rate_;
    QString counted_;
    Log_Colour colour_;
};
