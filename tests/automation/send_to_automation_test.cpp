// Send_To_Automation picks the link by Mon_Port_Open: TCP through the window thread's writer,
// the serial port written directly, or nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/core/send_to_automation.h"
#include "pty_pair.h"
#include "tests/support/wait.h"

namespace {

struct Tcp_Call {
    std::string line;
    bool is_heartbeat;
    bool operator==(const Tcp_Call&) const = default;
};

struct Outlet_Rig {
    Settings_Record settings{};
    Pty_Pair pty;
    Serial_Port port;
    std::vector<Tcp_Call> tcp_calls;
    Send_Result tcp_result = Send_Result::Sent;
    std::vector<std::string> serial_errors;
    Automation_Outlets outlets{port,
                               [this](std::string_view line, bool is_heartbeat) {
                                   tcp_calls.push_back({std::string(line), is_heartbeat});
                                   return tcp_result;
                               },
                               [this](const std::string& text) { serial_errors.push_back(text); },
                               [this] { ++tcp_discards; },
                               [this] { ++tcp_drops; }};
    int tcp_discards = 0;
    int tcp_drops = 0;

    Outlet_Rig() { port.Set_Port_Name(pty.Path()); }

    // What the far end received, up to a marker written after it: nothing unseen can hide
    // behind the marker, and no wait runs out.
    std::string Serial_Received() {
        port.Write_Text("!");
        std::string got;
        while (got.empty() || got.back() != '!') {
            const std::vector<uint8_t> bytes = pty.Receive(1);
            if (bytes.empty()) return got + "(no marker)";
            got += char(bytes[0]);
        }
        got.pop_back();
        return got;
    }
};

const std::string Line = "5011 181234E13001015\x14";

} // namespace

TEST(Send_To_Automation, TcpLinkGetsTheLineAndDecidesAboutTheConnection) {
    const struct {
        bool is_heartbeat;
        Send_Result tcp_result;
    } cases[] = {
        {false, Send_Result::Sent}, {false, Send_Result::No_Connection}, {true, Send_Result::Sent}};
    for (const auto& c : cases) {
        Outlet_Rig rig;
        rig.settings.Mon_Port_Open = 1;
        rig.tcp_result = c.tcp_result;
        EXPECT_EQ(Send_To_Automation(rig.outlets, rig.settings, Line, c.is_heartbeat), c.tcp_result);
        EXPECT_EQ(rig.tcp_calls, (std::vector<Tcp_Call>{{Line, c.is_heartbeat}}));
    }
}

TEST(Send_To_Automation, SerialLinkWritesTheOpenPortOnly) {
    Outlet_Rig rig;
    rig.settings.Mon_Port_Open = 2;
    EXPECT_EQ(Send_To_Automation(rig.outlets, rig.settings, Line, false), Send_Result::Sent) << "closed port";
    rig.port.Open();
    EXPECT_EQ(Send_To_Automation(rig.outlets, rig.settings, Line, false), Send_Result::Sent);
    EXPECT_EQ(rig.Serial_Received(), Line) << "every byte up to 0x14, once";
    EXPECT_TRUE(rig.tcp_calls.empty());
    EXPECT_TRUE(rig.serial_errors.empty());
}

TEST(Send_To_Automation, FailedSerialWriteIsReportedAndCountsAsSent) {
    Outlet_Rig rig;
    rig.settings.Mon_Port_Open = 2;
    rig.port.Open();
    rig.pty.Close_Master(); // the line hangs up: writes fail with EIO
    EXPECT_EQ(Send_To_Automation(rig.outlets, rig.settings, Line, false), Send_Result::Sent);
    EXPECT_EQ(rig.serial_errors, std::vector<std::string>{"COM port error: 5"});
}

TEST(Send_To_Automation, ClosedOrUnknownLinkSendsNothing) {
    for (uint8_t kind : {0, 3, 255}) {
        Outlet_Rig rig;
        rig.settings.Mon_Port_Open = kind;
        rig.port.Open();
        EXPECT_EQ(Send_To_Automation(rig.outlets, rig.settings, Line, true), Send_Result::Sent);
        EXPECT_TRUE(rig.tcp_calls.empty());
        EXPECT_EQ(rig.Serial_Received(), "");
    }
}

// Before a line the selected link drops what it holds; after a missed answer only a TCP link
// can drop its connection.
TEST(Send_To_Automation, DiscardAndMissedAnswerGoToTheSelectedLink) {
    const struct {
        uint8_t kind;
        int tcp_discards;
        bool serial_emptied;
        int tcp_drops;
        bool dropped;
    } cases[] = {
        {1, 1, false, 1, true}, {2, 0, true, 0, false}, {0, 0, false, 0, true},
        {7, 0, false, 0, true},
    };
    for (const auto& c : cases) {
        Outlet_Rig rig;
        rig.settings.Mon_Port_Open = c.kind;
        Discard_Pending(rig.outlets, rig.settings); // a closed serial port: nothing to drop
        rig.port.Open();
        rig.pty.Send({0x06});
        ASSERT_TRUE(Wait_Until([&] { return rig.port.Bytes_Waiting() == 1; }));
        Discard_Pending(rig.outlets, rig.settings);
        EXPECT_EQ(rig.port.Bytes_Waiting(), c.serial_emptied ? 0u : 1u) << int(c.kind);
        EXPECT_EQ(rig.tcp_discards, 2 * c.tcp_discards) << int(c.kind);
        EXPECT_EQ(Answer_Missed(rig.outlets, rig.settings), c.dropped) << int(c.kind);
        EXPECT_EQ(rig.tcp_drops, c.tcp_drops) << int(c.kind);
    }
}
