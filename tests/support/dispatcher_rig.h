#pragma once
// A dispatcher with everything it touches in memory and a ring file in a temporary folder:
// a scripted fake link that answers at once (or not at all), recorded log lines and pauses, the
// ring's count of changes, and a clock the test moves. No sockets, no threads, no wall-clock
// waits.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "automation/core/dispatcher.h"
#include "platform/event.h"
#include "records/settings_record.h"
#include "store/core/event_ring.h"
#include "store/core/object_table.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_folder.h"

namespace rig {

// What the fake automation software does with the next line.
struct Reply {
    enum Kind { Answer, Silence, No_Connection } kind = Answer;
    uint8_t byte = MLR2_Ack;
};
inline Reply Ack() {
    return {Reply::Answer, MLR2_Ack};
}
inline Reply Nak() {
    return {Reply::Answer, MLR2_Nak};
}
inline Reply Byte(uint8_t b) {
    return {Reply::Answer, b};
}
inline Reply Silence() {
    return {Reply::Silence, 0};
}
inline Reply No_Connection() {
    return {Reply::No_Connection, 0};
}

struct Sent_Line {
    std::string line;
    bool is_heartbeat;
};

struct Log_Entry {
    enum Kind { Error, Notice } kind;
    std::string text;
    bool operator==(const Log_Entry&) const = default;
};

class Dispatcher_Rig {
  public:
    explicit Dispatcher_Rig(std::chrono::milliseconds answer_wait = std::chrono::milliseconds{0})
        : ring_path(folder_.File("tavrel.dat")) {
        std::ofstream(ring_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(ring.get()), sizeof(Event_Ring));
        settings.Test_Heartbeat_Period = 30;
        settings.Test_Rec_Nr = 1;
        settings.Report_Format = 0;
        Rebuild(answer_wait);
    }

    void Rebuild(std::chrono::milliseconds answer_wait) {
        dispatcher = std::make_unique<Dispatcher>(Shared(), Hooks(), answer_wait);
    }

    Dispatcher_Shared Shared() {
        return {[this] { return std::make_shared<const Settings_Record>(settings); },
                *ring,
                Guard(),
                ring_path,
                *objects,
                Out_Link_State,
                Out_Answer,
                Out_Answer_Event,
                Dispatch_Gate,
                Dispatch_Wake,
                terminate};
    }

    Ring_Guard Guard() { return {ring_mutex, ring_changes}; }

    // Appends an event as the intake would with the automation output configured; returns its
    // slot.
    uint32_t Append(const char* account, const char* qualifier_event, const char* zone = "001") {
        Event_Record r = Contact_ID_Event(account, qualifier_event, zone);
        r.Signal_Quality = 255;
        return *Append_Event(*ring, Guard(), r, true);
    }

    // Appends a SIA event as the intake would: function letter and code ("NBA"), and the area
    // and zone as sent (a field they fill has no zero byte); returns its slot.
    uint32_t Append_SIA(const char* account, const char* function_code, std::string_view area,
                        std::string_view zone) {
        Event_Record r{};
        Put_Text(r.Receiver_Number, "1");
        Put_Text(r.Line_Number, "1");
        Put_Text(r.Account_Number, account);
        Put_Text(r.Qualifier_Event, function_code);
        r.Event_Format = Event_Format_SIA;
        std::memcpy(r.SIA_Area, area.data(), std::min(area.size(), sizeof r.SIA_Area));
        std::memcpy(r.SIA_Zone, zone.data(), std::min(zone.size(), sizeof r.SIA_Zone));
        r.Signal_Quality = 255;
        return *Append_Event(*ring, Guard(), r, true);
    }

    Object_Record& Object(uint32_t index, const char* account, const char* receiver,
                          const char* line, uint8_t ping_state) {
        Object_Record& o = objects->Record[index];
        o.Last_Event_Time = 1700000000;
        Put_Text(o.Account_Number, account);
        Put_Text(o.Receiver_Number, receiver);
        Put_Text(o.Line_Number, line);
        o.Ping_State = ping_state;
        return o;
    }

    uint8_t File_Status(uint32_t slot) const {
        std::ifstream file(ring_path, std::ios::binary);
        file.seekg(4 + 80 * static_cast<std::streamoff>(slot));
        return static_cast<uint8_t>(file.get());
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Sent_Line& s : sent)
            lines.push_back(s.line);
        return lines;
    }

    void Pass() { dispatcher->Run_Pass(); }

    std::unique_ptr<Event_Ring> ring = std::make_unique<Event_Ring>();
    std::mutex ring_mutex;
    std::atomic<uint64_t> ring_changes{0};
    std::unique_ptr<Object_Table> objects = std::make_unique<Object_Table>();
    Settings_Record settings{};
    std::atomic<uint32_t> Out_Link_State{0};
    std::atomic<uint8_t> Out_Answer{0};
    platform::Event Out_Answer_Event{platform::Event::Reset::Manual, false};
    platform::Event Dispatch_Gate{platform::Event::Reset::Manual, true};
    platform::Event Dispatch_Wake{platform::Event::Reset::Automatic, false};
    std::atomic<bool> terminate{false};

    std::deque<Reply> script;            // replies in order; Ack when it runs out
    Dispatcher_Counters counters;        // what the dispatcher counted
    int alive_marks = 0;                 // its liveness marks
    std::function<void()> before_answer; // runs after each send, before the answer arrives
    std::function<void()> after_pause;   // runs after each recorded pause
    std::function<void()> discard_pending; // the link's drop of what it holds, when set
    std::function<bool()> answer_missed;   // the link's handling of a missed answer, when set
    Ring_Seam ring_seam;                 // runs at each moment the store and mark steps name
    std::vector<Sent_Line> sent;
    std::vector<Log_Entry> log;
    std::vector<uint8_t> data_log;
    std::vector<std::chrono::milliseconds> pauses;      // every pause, in order
    std::vector<std::chrono::milliseconds> wake_pauses; // those a stored event ends early
    int sounds = 0;
    int64_t now_ms = 1000;
    bool record_lines = true;

  private:
    Dispatcher_Hooks Hooks() {
        Dispatcher_Hooks h;
        h.log_error = [this](const std::string& t) { log.push_back({Log_Entry::Error, t}); };
        h.log_notice = [this](const std::string& t) { log.push_back({Log_Entry::Notice, t}); };
        h.data_log_answer = [this](uint8_t b) { data_log.push_back(b); };
        h.link_sound = [this] { ++sounds; };
        h.send = [this](std::string_view line, bool is_heartbeat) {
            if (record_lines) sent.push_back({std::string(line), is_heartbeat});
            Reply reply = Ack();
            if (!script.empty()) {
                reply = script.front();
                script.pop_front();
            }
            if (reply.kind == Reply::No_Connection) return Send_Result::No_Connection;
            if (before_answer) before_answer();
            if (reply.kind == Reply::Answer) {
                Out_Answer.store(reply.byte);
                Out_Answer_Event.Set();
            }
            return Send_Result::Sent;
        };
        h.pause = [this](std::chrono::milliseconds d) { Record_Pause(d); };
        // The pause between passes is recorded as a pause; the answer wait is real.
        h.wait = [this](platform::Event& event, std::chrono::milliseconds d) {
            if (&event != &Dispatch_Wake) return event.Wait(d);
            wake_pauses.push_back(d);
            Record_Pause(d);
            return false;
        };
        h.now_ms = [this] { return now_ms; };
        h.discard_pending = [this] {
            if (discard_pending) discard_pending();
        };
        h.answer_missed = [this] { return answer_missed ? answer_missed() : true; };
        h.alive = [this] { ++alive_marks; };
        h.counters = &counters;
        h.ring_seam = [this](Ring_Moment moment, uint32_t slot) {
            if (ring_seam) ring_seam(moment, slot);
        };
        return h;
    }

    void Record_Pause(std::chrono::milliseconds d) {
        pauses.push_back(d);
        if (after_pause) after_pause();
    }

    Temp_Folder folder_;

  public:
    std::string ring_path;
    std::unique_ptr<Dispatcher> dispatcher;
};

} // namespace rig
