#pragma once
// The report dispatcher's logic: heartbeats and link confirmation, storing new events in the
// ring file, supervision reports and event reports, one line at a time with the automation
// software's answer awaited after each. Qt-free: Monitoring_Thread runs Execute() on its own
// thread, and everything that must happen in the windows or on a link goes through the hooks:
// the window's effects are handed over without waiting, the link's write is done when the
// hook returns, and the waits are the hooks' too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "automation/core/mlr2_format.h"
#include "platform/event.h"
#include "records/event_record.h"
#include "records/object_record.h"
#include "records/settings_record.h"
#include "store/core/data_file.h"
#include "store/core/event_ring.h"

// Out_Link_State bits.
enum : uint32_t {
    Link_Open = 1,      // the port is open or a TCP connection exists (the link timer's bit)
    Link_Confirmed = 2, // a heartbeat was acknowledged, or the heartbeat is off (ours)
    Link_Up = Link_Open | Link_Confirmed,
};

enum class Send_Result { Sent, No_Connection };

// What the dispatcher has sent since start-up, for the metrics endpoint: the dispatcher bumps
// them and goes on; the endpoint only reads them.
struct Dispatcher_Counters {
    std::atomic<uint64_t> Lines_Sent{0}; // heartbeats and reports handed to the link
    std::atomic<uint64_t> Answers_ACK{0};
    std::atomic<uint64_t> Answers_NAK{0};
    std::atomic<uint64_t> Answers_Other{0}; // a byte that is neither
    std::atomic<uint64_t> Answers_None{0};  // no answer within the wait
    // steady_clock milliseconds of the last ACK; -1 before the first.
    std::atomic<int64_t> Last_ACK_Ms{-1};
    // system_clock milliseconds since the epoch when the automation software last took an
    // event (a report answered ACK); -1 before the first.
    std::atomic<int64_t> Last_Report_ACK_Unix_Ms{-1};
};

struct Dispatcher_Hooks {
    // For the window thread: a red log line followed by the default beep.
    std::function<void(const std::string& text)> log_error;
    // For the window thread: a black log line.
    std::function<void(const std::string& text)> log_notice;
    // For the window thread: the answer byte in the data log, when that window is visible.
    std::function<void(uint8_t answer)> data_log_answer;
    // For the window thread: "notify.wav", when the link has been confirmed.
    std::function<void()> link_sound;
    // Send_To_Automation: hands the line (every byte up to 0x14 included) to the link that
    // Mon_Port_Open selects. No_Connection only when a TCP server has no client, or a TCP
    // client socket is not connected for a report; the dispatcher then sets Out_Link_State
    // to 0 itself. A heartbeat in client mode goes out without looking at the socket. A
    // failed serial write is logged by the hook ("COM port error: ") and returns Sent.
    std::function<Send_Result(std::string_view line, bool is_heartbeat)> send;
    // Before each line, ahead of clearing the mailbox: whatever the link has received and not
    // yet taken as an answer is dropped, so that only bytes that come after the line can answer
    // it. Empty: nothing to drop.
    std::function<void()> discard_pending;
    // The line's answer did not come within the wait: the link makes sure that a late answer
    // cannot count for a later line. True: it dropped the connection the line went out on
    // (nothing sent on it later can meet the late byte). False: it cannot drop it (a serial
    // line); the dispatcher then lets late bytes land for one more answer wait, and the discard
    // before the next line drops them. Empty: nothing is done.
    std::function<bool()> answer_missed;
    // The pauses after a file error or a negative answer (2000 ms), never ended early by a
    // stored event. Empty: the thread sleeps.
    std::function<void(std::chrono::milliseconds)> pause;
    // Waits until the event is set or the time passes, and says whether it was set: the answer
    // wait (Out_Answer_Event), the pause between passes (50 ms, ended by Wake) and each look at
    // a reset Dispatch_Gate. Empty: platform::Event::Wait.
    std::function<bool(platform::Event& event, std::chrono::milliseconds timeout)> wait;
    // Monotonic milliseconds for the heartbeat period. Empty: std::chrono::steady_clock.
    std::function<int64_t()> now_ms;
    // At the top of each pass, while it waits for Dispatch_Gate and after each answer awaited:
    // the dispatcher's loop goes round (the service watchdog's liveness mark). Empty: nothing.
    std::function<void()> alive;
    // Counted into when set.
    Dispatcher_Counters* counters = nullptr;
    // Called inside the store and mark steps at the moments Ring_Moment names, so that tests can
    // put another thread's work there. Empty in the program.
    Ring_Seam ring_seam;
};

// The engine state the dispatcher works on; all of it is owned by start-up.
struct Dispatcher_Shared {
    // The settings as published by the window thread: taken once at the top of each pass.
    std::function<std::shared_ptr<const Settings_Record>()> Settings;
    Event_Ring& Ring;
    Ring_Guard Guard; // the ring's lock and its count of changes
    std::string Ring_Path;
    Object_Table& Objects;
    std::atomic<uint32_t>& Out_Link_State;
    std::atomic<uint8_t>& Out_Answer;
    platform::Event& Out_Answer_Event; // manual reset
    platform::Event& Dispatch_Gate;    // manual reset
    platform::Event& Wake;             // events were stored (automatic reset)
    const std::atomic<bool>& Terminate;
};

class Dispatcher {
  public:
    static constexpr std::chrono::milliseconds Default_Answer_Wait{2000};

    Dispatcher(Dispatcher_Shared shared, Dispatcher_Hooks hooks,
               std::chrono::milliseconds answer_wait = Default_Answer_Wait);

    // Passes until Terminate is set; it is checked after each pass and while the pass waits
    // for Dispatch_Gate.
    void Execute();

    // One pass: wait for Dispatch_Gate, heartbeat, store new events, supervision reports and
    // event reports while the link is up, then the 50 ms pause, which a stored event ends. Returns at once, without
    // the pause, when Terminate is set while it waits for the gate.
    void Run_Pass();

  private:
    enum class Step_End { Go_On, Skip_Reports };

    bool Wait_For_Gate();
    void Heartbeat_Step();
    void Store_Step();
    Step_End Ping_Step();
    void Event_Step();

    struct Answer {
        enum Kind { No_Connection, None, Byte } kind;
        uint8_t byte;
    };
    // Clears the mailbox, sends, and waits for the answer. No_Connection leaves
    // Out_Link_State 0; a set Out_Answer_Event shows its byte in the data log first.
    Answer Send_And_Wait(std::string_view line, bool is_heartbeat);
    void Report_File_Error(const File_Error& error);
    void Mark_Alive();
    void Count(std::atomic<uint64_t> Dispatcher_Counters::*counter);
    void Pause(std::chrono::milliseconds duration);
    bool Wait(platform::Event& event, std::chrono::milliseconds timeout);
    int64_t Now_Ms();

    Dispatcher_Shared shared_;
    Dispatcher_Hooks hooks_;
    std::chrono::milliseconds answer_wait_;
    std::shared_ptr<const Settings_Record> settings_; // this pass's
    int64_t next_heartbeat_ms_ = 0;
    MLR2_Line line_{};
};
