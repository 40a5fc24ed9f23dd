// The receiver port of the real program over UDP, as panels that send datagrams see it: each
// frame one datagram to the port, each answer one datagram back, the log lines on standard
// output and the ring file on disk.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "records/event_record.h"
#include "tests/support/automation_software.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/morvel_process.h"
#include "tests/support/wait.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"
#include "tools/common/panel_link.h"

namespace {

using namespace std::chrono_literals;

const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";
const std::string Event_Frame = "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r";
const std::string Key_Hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::array<uint8_t, 32> Key_Bytes() {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i);
    return key;
}

uint32_t Ring_Head(const std::vector<unsigned char>& ring) {
    uint32_t head = 0;
    std::memcpy(&head, ring.data(), sizeof head);
    return head;
}

class Udp_End_To_End : public testing::Test {
  protected:
    void Start(const std::vector<std::string>& settings = {}) {
        ASSERT_EQ(receiver_.Set_Receiver(settings), 0);
        ASSERT_TRUE(receiver_.Start_Receiver()) << "the receiver port did not open";
    }

    // A panel's UDP socket towards the receiver port.
    Panel_Link Panel() {
        Panel_Link link;
        EXPECT_EQ(link.Connect_Datagram("127.0.0.1", receiver_.Receiver_Port()), "");
        return link;
    }

    // Sends the datagram and returns the answer ("" when none came within the time-out).
    static std::string Exchange(Panel_Link& link, const std::string& datagram,
                                std::chrono::milliseconds timeout = 10s) {
        EXPECT_TRUE(link.Send(datagram));
        std::string answer;
        return link.Read_Answer(answer, timeout) == Panel_Link::Read_Result::Answer ? answer : "";
    }

    // An encrypted frame carries the sending time, as a panel that encrypts stamps its frames.
    std::string Frame(DC9_Frame_Fields fields) {
        if (fields.Key_Bits != 0 && !fields.Timestamp) fields.Timestamp = std::time(nullptr);
        return Build_DC9_Frame(fields, pad_);
    }

    uint32_t Stored() const { return Ring_Head(Read_Bytes(receiver_.Ring_Path())); }

    Morvel_Process receiver_;
    std::minstd_rand pad_{2024};
};

TEST_F(Udp_End_To_End, LinkTestAndEventAnsweredByteForByteAndStored) {
    Start();
    Panel_Link panel = Panel();
    EXPECT_EQ(Exchange(panel, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    // Zero bytes after the CR end the frame as some panels send it.
    EXPECT_EQ(Exchange(panel, Event_Frame + std::string(3, '\0')),
              "\nD6730014\"ACK\"0002R1L1#1234[]\r");
    EXPECT_EQ(Stored(), 2u);
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    Event_Record event{};
    std::memcpy(&event, ring.data() + sizeof(uint32_t) + sizeof(Event_Record), sizeof event);
    EXPECT_STREQ(event.Qualifier_Event, "1130");
    EXPECT_STREQ(event.Account_Number, "1234");
}

// Datagrams that are not one frame are dropped unanswered: a forged sender address gets
// nothing back. A flood of them is logged once with its details, not once per datagram, and the
// panel beside it is answered.
TEST_F(Udp_End_To_End, JunkDatagramsAreDroppedUnansweredAndLoggedOnce) {
    Start();
    Panel_Link junk = Panel();
    const std::vector<std::string> datagrams = {
        "hello",
        Link_Test + Event_Frame,                  // two frames
        Link_Test.substr(0, Link_Test.size() - 1), // no CR
        "x" + Link_Test,
        Link_Test + "x",
        "\nE25F0015\"NULL\"0001R1L1#1234[]\r", // wrong CRC
        Link_Test + std::string(5000, '\0'),    // over the largest frame
    };
    constexpr int Rounds = 20;
    for (int round = 0; round < Rounds; ++round)
        for (const std::string& datagram : datagrams)
            ASSERT_TRUE(junk.Send(datagram));
    // The flood may fill the socket's buffer and the link test be lost with it: as a panel
    // does, it is sent again after a second without answer.
    Panel_Link panel = Panel();
    std::string answered;
    for (int sending = 0; sending < 10 && answered.empty(); ++sending)
        answered = Exchange(panel, Link_Test, 1s);
    EXPECT_EQ(answered, "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    std::string answer;
    EXPECT_EQ(junk.Read_Answer(answer, 0ms), Panel_Link::Read_Result::Timeout) << Printable(answer);
    EXPECT_EQ(junk.Unread(), "");
    EXPECT_TRUE(receiver_.Wait_For_Line("Datagram from IP: 127.0.0.1, port: "));
    size_t logged = 0;
    for (const std::string& text : receiver_.Log())
        logged += text.starts_with("Datagram from IP: ");
    EXPECT_EQ(logged, 1u) << "the flood came within one quiet spell";
    EXPECT_EQ(Stored(), 1u) << "only the panel's link test";
}

// A refused frame is answered as over TCP; the answer is no larger than a small multiple of the
// datagram, so a forged sender address cannot make the port an amplifier.
TEST_F(Udp_End_To_End, RefusedFramesAreAnsweredNoLargerThanTwiceTheDatagram) {
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link panel = Panel();
    DC9_Frame_Fields stale;
    stale.Key_Bits = 256;
    stale.Key = Key_Bytes();
    stale.Account = "1";
    stale.Receiver = "";
    stale.Line = "";
    stale.Timestamp = std::time(nullptr) - 3600;
    const struct {
        std::string Datagram;
        const char* Token;
    } cases[] = {
        {Wrap_DC9_Message("\"X\""), "DUH"},          // the shortest frame: refused at its token
        {Wrap_DC9_Message("\"NULL\"0001#1[]"), "DUH"}, // clear while encryption is on
        {Build_DC9_Frame(stale, pad_), "NAK"},         // encrypted, its time an hour off
    };
    for (const auto& c : cases) {
        const std::string answer = Exchange(panel, c.Datagram);
        const DC9_Answer_Check check = Check_DC9_Answer(answer, 0, nullptr);
        ASSERT_TRUE(check.Ok) << check.Problem << ": " << Printable(c.Datagram);
        EXPECT_EQ(check.Token, c.Token) << Printable(c.Datagram);
        EXPECT_LE(answer.size(), 2 * c.Datagram.size()) << Printable(c.Datagram);
    }
    EXPECT_EQ(Stored(), 0u);
}

TEST_F(Udp_End_To_End, EncryptedFramesAcceptedWithStarAckThatDeciphers) {
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link panel = Panel();
    for (const bool event : {false, true}) {
        DC9_Frame_Fields fields;
        fields.Event = event;
        fields.Sequence = event ? 2 : 1;
        fields.Key_Bits = 256;
        fields.Key = Key_Bytes();
        const std::string answer = Exchange(panel, Frame(fields));
        const DC9_Answer_Check check = Check_DC9_Answer(answer, 256, fields.Key.data());
        ASSERT_TRUE(check.Ok) << check.Problem << ": " << Printable(answer);
        EXPECT_EQ(check.Token, "*ACK");
        EXPECT_EQ(check.Sequence, event ? "0002" : "0001");
        EXPECT_NE(check.Plain.find("|]_"), std::string::npos);
    }
    EXPECT_EQ(Stored(), 2u);
}

// A panel whose answer was lost sends the datagram again, from the same socket or a new one:
// answered again, stored and forwarded once.
class Udp_Repeat_End_To_End : public Udp_End_To_End, public testing::WithParamInterface<int> {};

TEST_P(Udp_Repeat_End_To_End, RepeatedAlarmIsAnsweredTwiceButStoredAndForwardedOnce) {
    const int key_bits = GetParam();
    const uint16_t automation_port = Free_Port();
    std::vector<std::string> settings{"Mon_Port_Open=1", "Mon_Server=1",
                                      "Mon_Port=" + std::to_string(automation_port),
                                      "Test_Heartbeat_Period=0"};
    if (key_bits != 0) {
        settings.push_back("DC9_AES_Mode=3");
        settings.push_back("DC9_Encoding_Key=hex:" + Key_Hex);
    }
    Start(settings);
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = 42;
    fields.Key_Bits = key_bits;
    fields.Key = Key_Bytes();
    const auto answer_to = [&](Panel_Link& panel, const std::string& datagram) {
        const std::string answer = Exchange(panel, datagram);
        const DC9_Answer_Check check = Check_DC9_Answer(answer, key_bits, Key_Bytes().data());
        EXPECT_TRUE(check.Ok) << check.Problem << ": " << Printable(answer);
        EXPECT_EQ(check.Token, key_bits == 0 ? "ACK" : "*ACK");
        EXPECT_EQ(check.Sequence, "0042");
        EXPECT_EQ(check.Account, "1234");
        return answer;
    };
    Panel_Link panel = Panel();
    const std::string first = Frame(fields);
    const std::string answer = answer_to(panel, first);
    // An encrypted panel enciphers the frame anew: another pad and time.
    const std::string again = key_bits == 0 ? first : Frame(fields);
    const std::string answered_again = answer_to(panel, again);
    Panel_Link other_socket = Panel();
    const std::string answered_from_another_port = answer_to(other_socket, again);
    if (key_bits == 0) {
        EXPECT_EQ(answered_again, answer);
        EXPECT_EQ(answered_from_another_port, answer);
    }
    EXPECT_EQ(Stored(), 1u) << "stored once";

    fields.Zone = "016"; // another alarm with the same number
    answer_to(panel, Frame(fields));
    EXPECT_EQ(Stored(), 2u);

    // The automation software gets the first alarm once, then the second.
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130", "01", "015"));
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130", "01", "016"));
    automation.Send(std::string(1, ACK));
}

INSTANTIATE_TEST_SUITE_P(Frames, Udp_Repeat_End_To_End, testing::Values(0, 256),
                         [](const auto& instance) {
                             return instance.param == 0 ? std::string("Clear")
                                                        : std::string("Encrypted");
                         });

} // namespace
