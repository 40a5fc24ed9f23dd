/*
 * Counts frames by answer, and counts events by outcome. Relaxed increments suffice, since each
 * counter only adds up and no other data is ordered by it.
 */
#include "receiver/core/receiver_counters.h"

void Count_Frame(Receiver_Counters& counters, const Intake_Result& result) {
    // One counter per answer value, Answer_None included, so unanswered frames are counted too.
    counters.Frames[result.Answer].fetch_add(1, std::memory_order_relaxed);
    if (result.Outside_Time_Window)
        counters.Frames_Outside_Time_Window.fetch_add(1, std::memory_order_relaxed);
    if (result.Outcome == Intake_Outcome::Repeated)
        counters.Frames_Repeated.fetch_add(1, std::memory_order_relaxed);
    if (result.Outcome == Intake_Outcome::Stored)
        counters.Events_Stored.fetch_add(result.Event_Count, std::memory_order_relaxed);
    if (result.Outcome == Intake_Outcome::Ring_Full)
        counters.Events_Refused_Ring_Full.fetch_add(result.Event_Count, std::memory_order_relaxed);
}

void Count_Closed(Receiver_Counters& counters, Close_Reason reason) {
    counters.Connections_Closed[size_t(reason)].fetch_add(1, std::memory_order_relaxed);
    // Each close takes one connection off the open count.
    counters.Open_Connections.fetch_sub(1, std::memory_order_relaxed);
}
