/*
 * Builds the "status" part that feeds the main form its operator values. Create records the form
 * and receiver state and builds a one-second timer. Start_Timers runs one Tick at once and then
 * starts the timer; Stop_Timers stops it. Each Tick samples four running totals into Minute_Count
 * objects, reads the current settings and gauges, and hands the whole Operator_Values to the form.
 * The feed is shared by the three lambdas and the timer's slot.
 */
#include "program/status_part.h"

#include <QTimer>
#include <chrono>
#include <memory>

#include "app/core/minute_count.h"
#include "app/core/receiver_state.h"
#include "app/main_window.h"
#include "automation/core/dispatcher.h"
#include "receiver/core/receiver_counters.h"
#include "store/core/event_ring.h"

namespace {

constexpr std::chrono::milliseconds Status_Period{1000};

struct Status_Strip_Feed {
    Status_Strip_Feed(const Receiver_Counters& receiver, const Dispatcher_Counters& automation)
        : DC9_Counters(receiver), Automation_Counters(automation) {}

    const Receiver_Counters& DC9_Counters;
    const Dispatcher_Counters& Automation_Counters;
    TMain_Form* Form = nullptr;      // set by Create
    Receiver_State* State = nullptr; // set by Create
    QTimer* Timer = nullptr;         // a child of the main window
    Minute_Count Answered;
    Minute_Count Bad_Frames;
    Minute_Count Refused;
    Minute_Count Link_Refused;

    void Tick() {
        // Each counter is shown on its own, so nothing needs ordering between the loads.
        constexpr auto relaxed = std::memory_order_relaxed;
        const auto frames = [&](DC9_Answer answer) {
            return DC9_Counters.Frames[answer].load(relaxed);
        };
        // Answered sums all four answer kinds, while Bad_Frames takes only NAK and DUH. For
        // example, 10 ACK and 2 NAK give 12 answered and 2 bad.
        Answered.Sample(frames(Answer_ACK) + frames(Answer_Star_ACK) + frames(Answer_NAK) +
                        frames(Answer_DUH));
        Bad_Frames.Sample(frames(Answer_NAK) + frames(Answer_DUH));
        Refused.Sample(
            DC9_Counters.Connections_Closed[size_t(Close_Reason::Slots_Full)].load(relaxed));
        Link_Refused.Sample(State->Out_Connections_Refused.load(relaxed));

        const Settings_Record& settings = State->Settings;
        Operator_Values values;
        values.Port_Enabled = settings.DC9_Port_Enable != 0;
        values.Panels = DC9_Counters.Open_Connections.load(relaxed);
        values.Answered_Minute = Answered.Last_Minute();
        // Only Mon_Port_Open values 1 and 2 count as output on.
        values.Output_On = settings.Mon_Port_Open == 1 || settings.Mon_Port_Open == 2;
        // Only link state 3 counts as up.
        values.Link_Up = State->Out_Link_State.load() == 3;
        // Waiting is counted under the ring's lock, and only while output is on; otherwise it
        // keeps its default.
        if (values.Output_On)
            values.Waiting =
                Count_Ring_Slots(*State->Ring, {State->Ring_Mutex, State->Ring_Changes}).Unreported;
        values.Refused_Minute = Refused.Last_Minute();
        values.Bad_Frames_Minute = Bad_Frames.Last_Minute();
        values.Link_Refused_Minute = Link_Refused.Last_Minute();
        const int64_t forwarded = Automation_Counters.Last_Report_ACK_Unix_Ms.load(relaxed);
        // A negative value leaves Last_Forwarded at its default.
        if (forwarded >= 0)
            values.Last_Forwarded = Local_Time_Of(
                std::chrono::system_clock::time_point(std::chrono::milliseconds(forwarded)));
        Form->Show_Operator_Values(values);
    }
};

} // namespace

Program_Part Status_Part(const Receiver_Counters& receiver, const Dispatcher_Counters& automation) {
    auto feed = std::make_shared<Status_Strip_Feed>(receiver, automation);
    Program_Part part;
    part.Name = "status";
    part.Create = [feed](TMain_Form& form, Receiver_State& state) {
        feed->Form = &form;
        feed->State = &state;
        feed->Timer = new QTimer(&form);
        feed->Timer->setInterval(Status_Period);
        QObject::connect(feed->Timer, &QTimer::timeout, [feed] { feed->Tick(); });
    };
    part.Start_Timers = [feed] {
        // The immediate Tick fills the strip without waiting a full period for the first timeout.
        feed->Tick();
        feed->Timer->start();
    };
    part.Stop_Timers = [feed] {
        // Timer is null if Create never ran.
        if (feed->Timer != nullptr) feed->Timer->stop();
    };
    return part;
}
