#include "receiver/rated_log_line.h"

void Rated_Log_Line::Log_Count_Due(int64_t now_ms) {
    if (const uint64_t count = rate_.Due_Count(now_ms))
        Log_Line(QString::number(count) + QLatin1Char(' ') + counted_, colour_);
}
