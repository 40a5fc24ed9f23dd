#include "automation/core/dispatcher.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/os_error.h"
#include "store/core/event_ring.h"
#include "store/core/object_table.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Pass_Pause = 50ms;
constexpr auto Error_Pause = 2000ms;
// How often a pass parked on a reset Dispatch_Gate looks at Terminate, so that shutdown
// does not have to wait out its own time limit.
constexpr auto Gate_Poll = 50ms;

// " Error: " + the error number + ". " + the system's text for it: the tail of a file error line.
std::string Last_Error_Text(int error) {
    char code[32];
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(error));
    return std::string(" Error: ") + code + ". " + platform::Os_Error_Text(error);
}

// The Contact ID communication-trouble event of a lost object ("1350") or of its restore
// ("3350"), group "01", zone "000", with the object's receiver, line and account.
Event_Record Supervision_Report(const Object_Record& object, bool lost) {
    Event_Record report{};
    std::memcpy(report.Receiver_Number, object.Receiver_Number, sizeof report.Receiver_Number);
    std::memcpy(report.Line_Number, object.Line_Number, sizeof report.Line_Number);
    std::memcpy(report.Account_Number, object.Account_Number, sizeof report.Account_Number);
    std::memcpy(report.Qualifier_Event, lost ? "1350" : "3350", 5);
    std::memcpy(report.Group_Partition, "01", 3);
    std::memcpy(report.Zone_User, "000", 4);
    return report;
}

// Whether the record still holds the reported account: a deletion that moved another object
// into it keeps its Ping_Report_Due set (the supervision state is checked by the clear itself).
bool Same_Account(const Object_Record& object, const Event_Record& report) {
    return std::memcmp(object.Account_Number, report.Account_Number,
                       sizeof report.Account_Number) == 0;
}

} // namespace

Dispatcher::Dispatcher(Dispatcher_Shared shared, Dispatcher_Hooks hooks,
                       std::chrono::milliseconds answer_wait)
    : shared_(std::move(shared)), hooks_(std::move(hooks)), answer_wait_(answer_wait) {}

void Dispatcher::Execute() {
    do {
        Run_Pass();
    } while (!shared_.Terminate.load());
}

void Dispatcher::Run_Pass() {
    Mark_Alive();
    if (!Wait_For_Gate()) return;
    settings_ = shared_.Settings();
    Heartbeat_Step();
    Store_Step();
    if (shared_.Out_Link_State.load() == Link_Up && Ping_Step() == Step_End::Go_On &&
        shared_.Out_Link_State.load() == Link_Up)
        Event_Step();
    Wait(shared_.Wake, Pass_Pause);
}

bool Dispatcher::Wait_For_Gate() {
    while (!Wait(shared_.Dispatch_Gate, Gate_Poll)) {
        Mark_Alive();
        if (shared_.Terminate.load()) return false;
    }
    return true;
}

void Dispatcher::Heartbeat_Step() {
    std::atomic<uint32_t>& link = shared_.Out_Link_State;
    if (link.load() == 0) {
        next_heartbeat_ms_ = 0; // the first heartbeat goes out as soon as the link is up
        return;
    }
    int32_t period = settings_->Test_Heartbeat_Period;
    if (period <= 0) {
        link.fetch_or(Link_Confirmed); // without heartbeats an open link counts as confirmed
        return;
    }
    int64_t now = Now_Ms();
    if (now <= next_heartbeat_ms_) return;
    next_heartbeat_ms_ = now + int64_t{period} * 1000;

    Answer answer = Send_And_Wait(Format_MLR2_Heartbeat(line_, settings_->Test_Rec_Nr), true);
    if (answer.kind == Answer::No_Connection) return;
    if (answer.kind == Answer::None) {
        hooks_.log_error("Link error (heartbeat): no ACK from automation software.");
        link.fetch_and(~uint32_t{Link_Confirmed});
    } else if (answer.byte == MLR2_Nak) {
        hooks_.log_error("Link error (heartbeat): negative ACK from automation software.");
    } else if (answer.byte == MLR2_Ack) {
        if ((link.load() & Link_Confirmed) == 0) {
            hooks_.log_notice("Connection with automation software established.");
            hooks_.link_sound();
        }
        link.fetch_or(Link_Confirmed);
    }
}

void Dispatcher::Store_Step() {
    const File_Error error = Store_New_Events(shared_.Ring, shared_.Guard, shared_.Ring_Path,
                                              shared_.Dispatch_Gate, hooks_.ring_seam);
    if (error.Failed()) Report_File_Error(error);
}

Dispatcher::Step_End Dispatcher::Ping_Step() {
    for (Object_Record& object : shared_.Objects.Record) {
        uint8_t state = Ping_State_Of(object);
        if ((state & Ping_Report_Due) == 0) continue;
        // The gate is asked only before a report: asking it (a lock) for each of the table's
        // records cost every pass far more than its reports.
        if (!shared_.Dispatch_Gate.Wait(0ms)) return Step_End::Go_On;

        bool lost = (state & Ping_Lost) != 0;
        Event_Record report = Supervision_Report(object, lost);
        Answer answer =
            Send_And_Wait(Format_MLR2_Report(line_, report, settings_->Report_Format), false);
        if (answer.kind == Answer::No_Connection) return Step_End::Skip_Reports;
        if (answer.kind == Answer::None) {
            hooks_.log_error("Link error (ping): no ACK from automation software.");
            shared_.Out_Link_State.fetch_and(~uint32_t{Link_Confirmed});
            return Step_End::Skip_Reports;
        }
        if (answer.byte == MLR2_Nak) {
            hooks_.log_error("Link error (ping): negative ACK from automation software.");
            Pause(Error_Pause);
            return Step_End::Go_On;
        }
        if (answer.byte != MLR2_Ack) return Step_End::Go_On;
        if (Same_Account(object, report)) Clear_Ping_Report_Due(object, lost);
    }
    return Step_End::Go_On;
}

void Dispatcher::Event_Step() {
    Data_File file;
    // Oldest first: the automation software gets the events in the order they came, and a full
    // ring takes the next event as soon as its oldest is reported. Only slots whose Status shows
    // an event to report cost a look at the gate and the lock.
    const uint32_t first = Oldest_Slot(shared_.Ring);
    for (uint32_t step = Next_Report_Candidate(shared_.Ring, first, 0); step < Ring_Slots;
         step = Next_Report_Candidate(shared_.Ring, first, step + 1)) {
        const uint32_t slot = Walk_Slot(first, step);
        if (!shared_.Dispatch_Gate.Wait(0ms)) break;
        // The line is made from a copy: the intake may take the slot while the line is on its
        // way (the automation output switched off meanwhile lets it overwrite).
        const std::optional<Report_Copy> copy =
            Copy_For_Report(shared_.Ring, shared_.Guard, shared_.Dispatch_Gate, slot);
        if (!copy) continue;

        Answer answer = Send_And_Wait(
            Format_MLR2_Report(line_, copy->Record, settings_->Report_Format), false);
        if (answer.kind == Answer::No_Connection) break;
        if (answer.kind == Answer::None) {
            hooks_.log_error("Link error (data): no ACK from automation software.");
            shared_.Out_Link_State.fetch_and(~uint32_t{Link_Confirmed});
            break;
        }
        if (answer.byte == MLR2_Nak) {
            hooks_.log_error("Link error (data): negative ACK from automation software.");
            Pause(Error_Pause);
            break;
        }
        if (answer.byte != MLR2_Ack) break;
        if (hooks_.counters != nullptr)
            hooks_.counters->Last_Report_ACK_Unix_Ms.store(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count(),
                std::memory_order_relaxed);
        // Marked even while the dispatcher is being paused (a clear, deleting all objects,
        // shutdown): the automation software has it, and an unmarked event would go out again.
        // Mark_Reported finds a slot that a clear emptied or a newer event took meanwhile.
        // A positioned write, not a copy into the mapping: the intake's next flush would
        // write-protect the marked page again and the next mark fault on it (see Through). The
        // mapping takes a mark that a file size limit refuses. A mark needs no flush; one lost
        // to a power cut sends its event again.
        File_Error error;
        if (!file.Is_Open()) error = file.Open_Mapped(shared_.Ring_Path, sizeof(Event_Ring));
        if (error.Failed()) {
            Report_File_Error(error);
            break;
        }
        const Mark_Result marked = Mark_Reported(shared_.Ring, shared_.Guard, *copy, file,
                                                 hooks_.ring_seam, Through::System_Call);
        if (marked.Error.Failed()) Report_File_Error(marked.Error);
        if (!marked.Marked || marked.Error.Failed()) break;
    }
}

Dispatcher::Answer Dispatcher::Send_And_Wait(std::string_view line, bool is_heartbeat) {
    if (hooks_.discard_pending) hooks_.discard_pending();
    shared_.Out_Answer.store(0);
    shared_.Out_Answer_Event.Reset_Event();
    if (hooks_.send(line, is_heartbeat) == Send_Result::No_Connection) {
        shared_.Out_Link_State.store(0);
        return {Answer::No_Connection, 0};
    }
    Count(&Dispatcher_Counters::Lines_Sent);
    const bool answered = Wait(shared_.Out_Answer_Event, answer_wait_);
    Mark_Alive();
    if (!answered) {
        Count(&Dispatcher_Counters::Answers_None);
        if (hooks_.answer_missed) {
            // A dropped connection is the link going down, even when its successor is up
            // before the next heartbeat step looks: the newcomer gets its heartbeat at once.
            if (hooks_.answer_missed())
                next_heartbeat_ms_ = 0;
            else
                Pause(answer_wait_);
        }
        return {Answer::None, 0};
    }
    uint8_t byte = shared_.Out_Answer.load();
    Count(byte == MLR2_Ack   ? &Dispatcher_Counters::Answers_ACK
          : byte == MLR2_Nak ? &Dispatcher_Counters::Answers_NAK
                             : &Dispatcher_Counters::Answers_Other);
    if (byte == MLR2_Ack && hooks_.counters != nullptr)
        hooks_.counters->Last_ACK_Ms.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count(),
                                           std::memory_order_relaxed);
    hooks_.data_log_answer(byte);
    return {Answer::Byte, byte};
}

void Dispatcher::Mark_Alive() {
    if (hooks_.alive) hooks_.alive();
}

void Dispatcher::Count(std::atomic<uint64_t> Dispatcher_Counters::*counter) {
    if (hooks_.counters != nullptr)
        (hooks_.counters->*counter).fetch_add(1, std::memory_order_relaxed);
}

// The file's open, seek or write failed: the log line and the pause. The caller's step ends;
// a file that was open is closed by its owner.
void Dispatcher::Report_File_Error(const File_Error& error) {
    const char* what = error.Step == File_Step::Open   ? "File open error. "
                       : error.Step == File_Step::Seek ? "File seek error. "
                                                       : "Disk write error. ";
    hooks_.log_error(what + Last_Error_Text(error.Error));
    Pause(Error_Pause);
}

void Dispatcher::Pause(std::chrono::milliseconds duration) {
    if (hooks_.pause)
        hooks_.pause(duration);
    else
        std::this_thread::sleep_for(duration);
}

bool Dispatcher::Wait(platform::Event& event, std::chrono::milliseconds timeout) {
    if (hooks_.wait) return hooks_.wait(event, timeout);
    return event.Wait(timeout);
}

int64_t Dispatcher::Now_Ms() {
    if (hooks_.now_ms) return hooks_.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
