// The automation link through the real program, measured from outside over 127.0.0.1:
//   1. forwarding rate: a ring file holding 4000 stored, unreported events, drained into
//      automation-sim (which answers every line at once) after the link comes up;
//   2. delay at light load: one panel frame at a time, from sending it to the receiver port
//      until its line reaches the automation software (which answers at once).
// Figures are printed, never checked.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "receiver/core/dc09_crc.h"
#include "records/event_record.h"
#include "tests/support/automation_software.h"
#include "tests/support/free_port.h"
#include "tests/support/morvel_process.h"
#include "tests/support/record_text.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t Ring_Events = 4000;
constexpr int Delay_Samples = 100;

// A panel inside the benchmark, so that the moment its frame leaves is known: clear
// "ADM-CID" frames on one connection, each answered before the next.
class Timed_Panel {
  public:
    explicit Timed_Panel(uint16_t receiver_port) : port_(receiver_port) {}

    // Sends an event of account 1234 and waits for its answer; whether it was "ACK".
    bool Event(const std::string& qualifier_event) {
        char sequence[8];
        std::snprintf(sequence, sizeof sequence, "%04u", ++sequence_ % 10000);
        const std::string message = std::string("\"ADM-CID\"") + sequence + "R1L1#1234[#1234|" +
                                    qualifier_event + " 01 015]";
        const uint16_t crc =
            DC9_Crc16(reinterpret_cast<const uint8_t*>(message.data()), message.size());
        char head[16];
        std::snprintf(head, sizeof head, "\n%04X%04X", unsigned(crc), unsigned(message.size()));
        if (!connection_.Is_Open())
            Wait_Until([&] { return (connection_ = Tcp_Connection::To(port_)).Is_Open(); });
        return connection_.Send(head + message + "\r") &&
               connection_.Read_Until('\r').value_or("").find("\"ACK\"") != std::string::npos;
    }

  private:
    uint16_t port_;
    Tcp_Connection connection_;
    unsigned sequence_ = 0;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The automation software of the forwarding measurement: it answers every line at once and
// notes when the first and the last line arrived.
struct Drain {
    const char* name;
    uint32_t (*run)(uint16_t port, Clock::time_point& first, Clock::time_point& last);
};

// automation-sim, which also decodes and prints every line.
uint32_t Simulator_Drain(uint16_t port, Clock::time_point& first, Clock::time_point& last) {
    Automation_Sim simulator({"--connect", "127.0.0.1:" + std::to_string(port), "--machine",
                              "--count", std::to_string(Ring_Events)});
    uint32_t lines = 0;
    while (auto line = simulator.Line()) {
        if (!line->starts_with("line ")) continue;
        last = Clock::now();
        if (++lines == 1) first = last;
    }
    return lines;
}

// A bare socket that only answers.
uint32_t Socket_Drain(uint16_t port, Clock::time_point& first, Clock::time_point& last) {
    Tcp_Connection automation = Connect_Automation(port);
    uint32_t lines = 0;
    while (lines < Ring_Events && !Next_Line(automation).empty()) {
        automation.Send(std::string(1, ACK));
        last = Clock::now();
        if (++lines == 1) first = last;
    }
    return lines;
}

bool Forwarding_Rate(const Drain& drain) {
    Morvel_Process morvel;
    static Event_Ring ring{};
    for (uint32_t slot = 0; slot < Ring_Events; ++slot) {
        Event_Record& r = ring.Slot[slot];
        r.Status = Status_New; // stored in the file, never reported
        Put_Text(r.Receiver_Number, "1");
        Put_Text(r.Line_Number, "1");
        Put_Text(r.Account_Number, std::to_string(1000 + slot % 9000));
        Put_Text(r.Qualifier_Event, "1130");
        Put_Text(r.Group_Partition, "01");
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", slot % 1000);
        Put_Text(r.Zone_User, zone);
        r.Signal_Quality = 255;
    }
    ring.Head = Ring_Events;
    morvel.Write_File(morvel.Ring_Path(), &ring, sizeof ring);
    const uint16_t port = Free_Port();
    if (morvel.Set({"Mon_Port_Open=1", "Mon_Server=1", "Mon_Port=" + std::to_string(port),
                    "Test_Heartbeat_Period=0"}) != 0 ||
        !morvel.Start())
        return false;
    Clock::time_point first{}, last{};
    const uint32_t lines = drain.run(port, first, last);
    const bool all_marked = Wait_Until([&] {
        for (uint32_t slot = 0; slot < Ring_Events; ++slot)
            if (morvel.File_Status(slot) != (Status_New | Status_Stored | Status_Reported))
                return false;
        return true;
    });
    morvel.Stop();
    std::printf("forwarding to %s: %u of %u events in %.1f ms: %.0f events/s (all marked "
                "reported in the ring file: %s)\n",
                drain.name, lines, Ring_Events, Ms(last - first),
                lines > 1 ? (lines - 1) / std::chrono::duration<double>(last - first).count() : 0.0,
                all_marked ? "yes" : "no");
    return lines == Ring_Events;
}

bool Light_Load_Delay() {
    Morvel_Process morvel;
    const uint16_t receiver_port = morvel.Receiver_Port();
    const uint16_t automation_port = Free_Port();
    if (morvel.Set({"DC9_Port_Enable=1", "DC9_Port=" + std::to_string(receiver_port),
                    "Mon_Port_Open=1", "Mon_Server=1",
                    "Mon_Port=" + std::to_string(automation_port), "Test_Heartbeat_Period=0"}) !=
            0 ||
        !morvel.Start())
        return false;
    Timed_Panel panel(receiver_port);
    Tcp_Connection automation = Connect_Automation(automation_port);
    // The first event waits for the link to come up; it is not counted.
    panel.Event("1130");
    if (Next_Line(automation).empty()) return false;
    automation.Send(std::string(1, ACK));
    std::vector<double> delays;
    for (int n = 0; n < Delay_Samples; ++n) {
        // Light load: the events come one by one at uneven gaps of 20 to 117 ms, so that they
        // meet the dispatcher anywhere in its cycle of passes and pauses.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (n * 37) % 98));
        const auto sent = Clock::now();
        if (!panel.Event("1130")) break;
        if (Next_Line(automation).empty()) break;
        delays.push_back(Ms(Clock::now() - sent));
        automation.Send(std::string(1, ACK));
    }
    morvel.Stop();
    if (delays.empty()) return false;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) { return delays[size_t(q * double(delays.size() - 1))]; };
    std::printf("delay, frame to line at the automation software, %zu events at 20-117 ms gaps: "
                "min %.1f ms, median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                delays.size(), delays.front(), at(0.5), at(0.9), delays.back());
    return true;
}

} // namespace

int main() {
    bool rate = true;
    for (const Drain& drain :
         {Drain{"automation-sim", Simulator_Drain}, Drain{"a bare answering socket", Socket_Drain}})
        rate = Forwarding_Rate(drain) && rate;
    const bool delay = Light_Load_Delay();
    return rate && delay ? 0 : 1;
}
