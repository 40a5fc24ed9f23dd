// The receiver port of the real program, as panels see it: frames and answers over loopback
// TCP (and UDP), the log lines on standard output, and the ring and object files on disk.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/open_file_limit.h"
#include "records/event_record.h"
#include "records/object_record.h"
#include "store/core/key_file.h"
#include "app/core/program_flags.h"
#include "tests/support/automation_software.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/junk_flood.h"
#include "tests/support/link_test_panel.h"
#include "tests/support/morvel_process.h"
#include "tests/support/process_memory.h"
#include "tests/support/wait.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"
#include "tools/common/panel_link.h"

namespace {

using namespace std::chrono_literals;

// The records are packed: their fields are compared by value (GoogleTest binds references).

const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";
const std::string Event_Frame = "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r";
const std::string Key_Hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::array<uint8_t, 32> Key_Bytes() {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i);
    return key;
}

// The ring file's Head and a slot's record, and an object of the object file, as on disk.
uint32_t Ring_Head(const std::vector<unsigned char>& ring) {
    uint32_t head = 0;
    std::memcpy(&head, ring.data(), sizeof head);
    return head;
}

Event_Record Ring_Slot(const std::vector<unsigned char>& ring, uint32_t slot) {
    Event_Record record{};
    std::memcpy(&record, ring.data() + sizeof(uint32_t) + sizeof(Event_Record) * slot,
                sizeof record);
    return record;
}

class Receiver_End_To_End : public testing::Test {
  protected:
    // Starts the receiver with the given settings besides the open port.
    void Start(const std::vector<std::string>& settings = {}) {
        ASSERT_EQ(receiver_.Set_Receiver(settings), 0);
        ASSERT_TRUE(receiver_.Start_Receiver()) << "the receiver port did not open";
    }

    // The receiver started on an empty ring file whose Head is 4000: the next event's slot
    // starts at byte 320004.
    void Start_At_Head_4000() {
        std::vector<unsigned char> ring(sizeof(Event_Ring));
        const uint32_t head = 4000;
        std::memcpy(ring.data(), &head, sizeof head);
        receiver_.Write_File(receiver_.Ring_Path(), ring.data(), ring.size());
        Start({"DC9_Conn_Timeout=600"});
    }

    Panel_Link Connect() {
        Panel_Link link;
        const std::string error = link.Connect("127.0.0.1", receiver_.Receiver_Port(), 10s);
        EXPECT_EQ(error, "");
        return link;
    }

    // A panel that sends datagrams: a UDP socket towards the receiver port.
    Panel_Link Datagram_Panel() {
        Panel_Link link;
        EXPECT_EQ(link.Connect_Datagram("127.0.0.1", receiver_.Receiver_Port()), "");
        return link;
    }

    // Sends the bytes and returns the answer ("" when none came within the time-out).
    std::string Exchange(Panel_Link& link, const std::string& bytes,
                         std::chrono::milliseconds timeout = 10s) {
        EXPECT_TRUE(link.Send(bytes));
        std::string answer;
        return link.Read_Answer(answer, timeout) == Panel_Link::Read_Result::Answer ? answer : "";
    }

    // An encrypted frame carries the sending time, as a panel that encrypts stamps its frames.
    std::string Frame(DC9_Frame_Fields fields) {
        if (fields.Key_Bits != 0 && !fields.Timestamp) fields.Timestamp = std::time(nullptr);
        return Build_DC9_Frame(fields, pad_);
    }

    Object_Record Object_In_File(uint32_t index) const {
        const auto table = Read_Bytes(receiver_.Object_Path());
        Object_Record record{};
        std::memcpy(&record, table.data() + sizeof(Object_Record) * index, sizeof record);
        return record;
    }

    // Rounds of alarms, every panel sending one at once (account: the prefix and the panel's
    // number, zone: the round), each waiting for its answer before the next round; what
    // name(account, zone) makes of every alarm answered "ACK".
    std::set<std::string> Send_Alarms(
        std::vector<Panel_Link>& panels, const std::string& account_prefix, int rounds,
        const std::function<std::string(const std::string&, const std::string&)>& name) {
        std::set<std::string> acknowledged;
        for (int n = 0; n < rounds; ++n) {
            std::vector<std::string> sent(panels.size());
            for (size_t c = 0; c < panels.size(); ++c) {
                DC9_Frame_Fields fields;
                fields.Event = true;
                fields.Sequence = n;
                fields.Account = account_prefix + std::to_string(c);
                char zone[8];
                std::snprintf(zone, sizeof zone, "%03d", n);
                fields.Zone = zone;
                sent[c] = name(fields.Account, zone);
                EXPECT_TRUE(panels[c].Send(Frame(fields)));
            }
            for (size_t c = 0; c < panels.size(); ++c) {
                std::string answer;
                if (panels[c].Read_Answer(answer, 10s) == Panel_Link::Read_Result::Answer &&
                    Check_DC9_Answer(answer, 0, nullptr).Token == "ACK")
                    acknowledged.insert(sent[c]);
            }
        }
        return acknowledged;
    }

    Morvel_Process receiver_;
    std::minstd_rand pad_{2024};
};

TEST_F(Receiver_End_To_End, StartupAnnouncementComesFirst) {
    Start();
    const auto& lines = receiver_.Lines();
    ASSERT_GE(lines.size(), 3u);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_NE(lines[0].find("  Program started. Hostname of this computer: \"" + std::string(host) +
                            "\"  IP:"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("  Opening receiver port " + std::to_string(receiver_.Receiver_Port())),
              std::string::npos);
    EXPECT_NE(lines[2].find("  Port " + std::to_string(receiver_.Receiver_Port()) + " is open."),
              std::string::npos);
}

TEST_F(Receiver_End_To_End, ExampleFramesAnsweredByteForByte) {
    Start();
    Panel_Link link = Connect();
    EXPECT_EQ(Exchange(link, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_EQ(Exchange(link, Event_Frame), "\nD6730014\"ACK\"0002R1L1#1234[]\r");
}

TEST_F(Receiver_End_To_End, StoredBeforeTheAnswer) {
    Start();
    Panel_Link link = Connect();
    const int64_t before = std::time(nullptr);
    ASSERT_EQ(Exchange(link, Event_Frame), "\nD6730014\"ACK\"0002R1L1#1234[]\r");
    // Read right after the answer: both files already hold the event.
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    ASSERT_EQ(ring.size(), 327684u);
    EXPECT_EQ(Ring_Head(ring), 1u);
    const Event_Record event = Ring_Slot(ring, 0);
    EXPECT_EQ(event.Status, Status_New);
    EXPECT_STREQ(event.Account_Number, "1234");
    EXPECT_STREQ(event.Qualifier_Event, "1130");
    EXPECT_STREQ(event.Zone_User, "015");
    EXPECT_STREQ(event.IP_Address, "127.0.0.1");
    EXPECT_EQ(uint32_t{event.Signal_Quality}, 255u);
    EXPECT_GE(int64_t{event.Time_Received}, before);
    EXPECT_LE(int64_t{event.Time_Received}, std::time(nullptr));

    const Object_Record object = Object_In_File(0);
    EXPECT_STREQ(object.Account_Number, "1234");
    EXPECT_EQ(int64_t{object.Last_Event_Time}, int64_t{event.Time_Received});
    EXPECT_EQ(uint32_t{object.Ping_Timeout}, 70u);
}

TEST_F(Receiver_End_To_End, AnswerTimeIsTheReceiversUtcClock) {
    Start();
    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.Timestamp = 1000000000; // the panel's own clock is far off
    const std::string answer = Exchange(link, Frame(fields));
    const DC9_Answer_Check check = Check_DC9_Answer(answer, 0, nullptr);
    ASSERT_TRUE(check.Ok) << check.Problem << ": " << Printable(answer);
    EXPECT_EQ(check.Token, "ACK");
    ASSERT_TRUE(check.Time.has_value()) << "an answer to a frame with a timestamp carries one";
    EXPECT_LE(std::abs(*check.Time - int64_t(std::time(nullptr))), 60);
}

TEST_F(Receiver_End_To_End, QualityAndAddressBlocks) {
    Start();
    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.Account = "5678";
    fields.Extended = "[Q300][B10.20.30.40]";
    ASSERT_EQ(Check_DC9_Answer(Exchange(link, Frame(fields)), 0, nullptr).Token, "ACK");
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    const Event_Record event = Ring_Slot(ring, 0);
    EXPECT_EQ(uint32_t{event.Signal_Quality}, 44u) << "300 modulo 256";
    EXPECT_STREQ(event.IP_Address, "10.20.30.40");
    const Object_Record object = Object_In_File(0);
    EXPECT_EQ(uint32_t{object.Ping_Timeout}, 6u);
    EXPECT_STREQ(object.IP_Address, "10.20.30.40");
}

TEST_F(Receiver_End_To_End, ClearFramesRefusedWhileEncryptionIsOn) {
    Start({"DC9_AES_Mode=1", "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link link = Connect();
    const DC9_Answer_Check check = Check_DC9_Answer(Exchange(link, Link_Test), 0, nullptr);
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "DUH");
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 0u);
}

TEST_F(Receiver_End_To_End, AccountKeySetOnTheCommandLineIsTheOnlyKeyOfItsAccount) {
    const Run_Result set = receiver_.Run({"--set-key", "1234=hex:" + Key_Hex});
    ASSERT_EQ(set.Code, 0) << set.Out << set.Err;
    Start(); // the global encryption stays off
    Panel_Link link = Connect();

    DC9_Frame_Fields keyed;
    keyed.Event = true;
    keyed.Key_Bits = 256;
    keyed.Key = Key_Bytes();
    DC9_Answer_Check check =
        Check_DC9_Answer(Exchange(link, Frame(keyed)), 256, Key_Bytes().data());
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "*ACK") << "deciphered and answered with the account's key";
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 1u);

    check = Check_DC9_Answer(Exchange(link, Link_Test), 0, nullptr);
    EXPECT_EQ(check.Token, "DUH") << "the keyed account must encrypt";
    DC9_Frame_Fields unkeyed;
    unkeyed.Account = "5678";
    check = Check_DC9_Answer(Exchange(link, Frame(unkeyed)), 0, nullptr);
    EXPECT_EQ(check.Token, "ACK") << "other accounts go on as before";

    // Changed only while the receiver is stopped; listed by size, never shown.
    const Run_Result refused = receiver_.Run({"--set-key", "1234=text:other"});
    EXPECT_EQ(refused.Code, 1);
    const Run_Result shown = receiver_.Run({"--show-keys"});
    EXPECT_EQ(shown.Code, 0);
    EXPECT_EQ(shown.Out, "1234 AES-256\n");
    for (const std::string& output :
         {set.Out, set.Err, shown.Out, receiver_.Standard_Output(), receiver_.Error_Output()})
        EXPECT_EQ(output.find("0405060708"), std::string::npos) << "no key in " << output;
}

TEST_F(Receiver_End_To_End, DamagedKeyFileIsLoggedAndTheGlobalKeyServesEveryAccount) {
    ASSERT_EQ(receiver_.Run({"--set-key", "1234=text:own key"}).Code, 0);
    const std::string key_path = receiver_.Data_Folder() + "tavkey.dat";
    auto bytes = Read_Bytes(key_path);
    bytes[30] ^= 1; // a key byte: the checksum no longer holds
    receiver_.Write_File(key_path, bytes.data(), bytes.size());
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex});
    EXPECT_TRUE(receiver_.Wait_For_Line("Key file " + key_path + " is damaged (checksum error)"));

    DC9_Frame_Fields fields;
    fields.Key_Bits = 256;
    fields.Key = Key_Bytes();
    Panel_Link link = Connect();
    const DC9_Answer_Check check =
        Check_DC9_Answer(Exchange(link, Frame(fields)), 256, Key_Bytes().data());
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "*ACK") << "account 1234 on the global key";
    // Set aside with its bytes, an empty key file in its place.
    const std::optional<std::string> line = receiver_.Wait_For_Line("It is set aside as ");
    ASSERT_TRUE(line);
    const size_t from = line->find(key_path + ".bad-");
    ASSERT_NE(from, std::string::npos) << *line;
    const std::string aside = line->substr(from, line->find(", new file created.") - from);
    EXPECT_EQ(Read_Bytes(aside), bytes) << "the damaged file's bytes are kept";
    EXPECT_EQ(Read_Key_File(key_path).Status, Key_File_Status::Loaded);
}

TEST_F(Receiver_End_To_End, SiaFrameStoresEveryEventBeforeItsAnswer) {
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15/BA0016";
    fields.Key_Bits = 256;
    fields.Key = Key_Bytes();
    const DC9_Answer_Check check =
        Check_DC9_Answer(Exchange(link, Frame(fields)), 256, Key_Bytes().data());
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "*ACK");
    // Read right after the answer: the file already holds both events.
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    EXPECT_EQ(Ring_Head(ring), 2u);
    const char* const zones[] = {"15", "0016"};
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const Event_Record event = Ring_Slot(ring, slot);
        EXPECT_EQ(event.Status, Status_New);
        EXPECT_EQ(event.Event_Format, Event_Format_SIA);
        EXPECT_STREQ(event.Account_Number, "1234");
        EXPECT_STREQ(event.Qualifier_Event, "NBA");
        EXPECT_EQ(std::string(event.SIA_Area, strnlen(event.SIA_Area, 3)), "1");
        EXPECT_EQ(std::string(event.SIA_Zone, strnlen(event.SIA_Zone, 4)), zones[slot]);
    }
    EXPECT_STREQ(Object_In_File(0).Qualifier_Event, "NBA");
}

TEST_F(Receiver_End_To_End, SiaRefusedWhenTheSettingSaysSo) {
    Start({"DC9_Refuse_SIA=1"});
    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15";
    EXPECT_EQ(Exchange(link, Frame(fields)), "\n80B6000E\"DUH\"0000L0#[]\r");
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 0u);
    EXPECT_EQ(Exchange(link, Event_Frame), "\nD6730014\"ACK\"0002R1L1#1234[]\r")
        << "Contact ID is still taken";
}

TEST_F(Receiver_End_To_End, TimeSynchronisationAnswersNakWithTheTime) {
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex, "Time_Synch=1"});
    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Key_Bits = 256;
    fields.Key = Key_Bytes();
    const std::string answer = Exchange(link, Frame(fields));
    const DC9_Answer_Check check = Check_DC9_Answer(answer, 256, fields.Key.data());
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "NAK");
    EXPECT_EQ(check.Message.substr(5, 10), "0000R0L0A0");
    ASSERT_TRUE(check.Time.has_value());
    EXPECT_LE(std::abs(*check.Time - int64_t(std::time(nullptr))), 60);
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 0u);
}

class Encrypted_End_To_End : public Receiver_End_To_End, public testing::WithParamInterface<int> {};

TEST_P(Encrypted_End_To_End, AcceptedWithStarAckThatDeciphers) {
    const int bits = GetParam();
    const int mode = bits == 128 ? 1 : bits == 192 ? 2 : 3;
    Start({"DC9_AES_Mode=" + std::to_string(mode), "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link link = Connect();
    for (const bool event : {false, true}) {
        DC9_Frame_Fields fields;
        fields.Event = event;
        fields.Key_Bits = bits;
        fields.Key = Key_Bytes();
        const std::string answer = Exchange(link, Frame(fields));
        const DC9_Answer_Check check = Check_DC9_Answer(answer, bits, fields.Key.data());
        ASSERT_TRUE(check.Ok) << check.Problem << ": " << Printable(answer);
        EXPECT_EQ(check.Token, "*ACK");
        EXPECT_NE(check.Plain.find("|]_"), std::string::npos);
    }
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 2u);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, Encrypted_End_To_End, testing::Values(128, 192, 256));

TEST_F(Receiver_End_To_End, UnrecognisedDataIsLoggedAndNotAnswered) {
    Start();
    Panel_Link link = Connect();
    ASSERT_TRUE(link.Send("hello"));
    const auto line =
        receiver_.Wait_For_Line("Unrecognised data received from IP: 127.0.0.1, port: ");
    ASSERT_TRUE(line.has_value());
    // The receiver handled the read: nothing was sent before the log line came.
    std::string answer;
    EXPECT_EQ(link.Read_Answer(answer, 0ms), Panel_Link::Read_Result::Timeout);
    EXPECT_EQ(link.Unread(), "");
}

TEST_F(Receiver_End_To_End, SplitFrameIsAnswered) {
    Start();
    Panel_Link link = Connect();
    ASSERT_TRUE(link.Send(Link_Test.substr(0, 20)));
    // The rest follows later, as from a panel on a slow mobile link: a read of its own.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Exchange(link, Link_Test.substr(20)), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
}

TEST_F(Receiver_End_To_End, JoinedFramesAreAnsweredInOrderAndStored) {
    Start();
    Panel_Link link = Connect();
    ASSERT_TRUE(link.Send(Event_Frame + Link_Test));
    std::string first, second;
    ASSERT_EQ(link.Read_Answer(first, 10s), Panel_Link::Read_Result::Answer);
    ASSERT_EQ(link.Read_Answer(second, 10s), Panel_Link::Read_Result::Answer);
    EXPECT_EQ(first, "\nD6730014\"ACK\"0002R1L1#1234[]\r");
    EXPECT_EQ(second, "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    EXPECT_EQ(Ring_Head(ring), 2u);
    EXPECT_STREQ(Ring_Slot(ring, 0).Qualifier_Event, "1130");
    EXPECT_STREQ(Ring_Slot(ring, 1).Qualifier_Event, "NULL");
}

// Two connections send random bytes as fast as the receiver reads them while a panel sends link
// tests on a third. The receiver's memory stays bounded (a growing read buffer would show as
// hundreds of megabytes), the panel is answered throughout, each flooding connection is reported
// once and closed by its short countdown, and the flood starts anew on a new connection.
TEST_F(Receiver_End_To_End, JunkFloodLeavesMemoryBoundedAndPanelsAnswered) {
    constexpr long Bound_Kib = 64 * 1024;
    Start();
    const long idle = Resident_Kib(receiver_.Pid());
    ASSERT_GT(idle, 0);
    Link_Test_Panel panel(receiver_.Receiver_Port(), 20ms, 5s);
    long peak = 0;
    uint64_t opened = 0;
    {
        const Peak_Resident during(receiver_.Pid());
        Junk_Flood flood(receiver_.Receiver_Port(), 2);
        // Long enough for the short countdown to close the first flooding connections.
        std::this_thread::sleep_for(7s);
        flood.Stop();
        peak = during.Kib();
        opened = flood.Connections_Opened();
        EXPECT_GT(flood.Bytes_Sent(), 16u << 20) << "the flood hardly ran";
    }
    const Link_Test_Panel::Figures figures = panel.Stop();
    const long after = Resident_Kib(receiver_.Pid());
    EXPECT_LE(peak - idle, Bound_Kib) << "idle " << idle << " KiB, peak " << peak << " KiB";
    EXPECT_LE(after - idle, Bound_Kib) << "idle " << idle << " KiB, after " << after << " KiB";
    EXPECT_GT(figures.Answered, 10u);
    EXPECT_EQ(figures.Unanswered, 0u);
    EXPECT_GT(opened, 2u) << "no flooding connection was closed by its countdown";
    size_t reported = 0;
    for (const std::string& text : receiver_.Log())
        reported += text.starts_with("Unrecognised data received from IP: 127.0.0.1, port: ");
    EXPECT_GE(reported, 1u);
    EXPECT_LE(reported, opened) << "once per burst, not once per read";
}

TEST_F(Receiver_End_To_End, SilentConnectionIsClosedAfterFiveTicks) {
    Start();
    Panel_Link link = Connect();
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.Wait_Closed(30s)) << "the receiver keeps a silent connection";
    // The 5th tick after the connection; ticks never come early.
    EXPECT_GE(std::chrono::steady_clock::now() - connected, 3900ms);
}

TEST_F(Receiver_End_To_End, AcceptedFrameKeepsTheConnectionForTheTimeOut) {
    Start({"DC9_Conn_Timeout=9"});
    Panel_Link link = Connect();
    ASSERT_FALSE(Exchange(link, Link_Test).empty());
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.Wait_Closed(60s));
    EXPECT_GE(std::chrono::steady_clock::now() - answered, 7900ms)
        << "closed by the 5-tick count instead of the connection time-out";
}

TEST_F(Receiver_End_To_End, BusyPortIsRetried) {
    // Something else holds the port: the open fails, is logged and retried.
    // Not inherited by the receiver, or closing it here would not free the port.
    const int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(receiver_.Receiver_Port());
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    ASSERT_EQ(receiver_.Set_Receiver({}), 0);
    ASSERT_TRUE(receiver_.Start());
    EXPECT_TRUE(receiver_.Wait_For_Line("Opening receiver port " +
                                        std::to_string(receiver_.Receiver_Port())));
    EXPECT_TRUE(receiver_.Wait_For_Line("The bound address is already in use"));
    EXPECT_FALSE(receiver_.Wait_For_Line(" is open.", 0ms)) << "opened a port in use";
    close(blocker);
    EXPECT_TRUE(receiver_.Wait_For_Line(
        "Port " + std::to_string(receiver_.Receiver_Port()) + " is open.", 30s));
}

// Every slot held by a panel whose frame was accepted: a connection beyond them waits in the
// listen backlog and is refused after five ticks without a slot coming free.
TEST_F(Receiver_End_To_End, ConnectionBeyondTheLastSlotIsRefused) {
    Start({"DC9_Conn_Timeout=600"});
    std::vector<Panel_Link> panels;
    for (int c = 0; c < 2048; ++c) {
        panels.push_back(Connect());
        ASSERT_FALSE(Exchange(panels.back(), Link_Test).empty()) << "connection " << c;
    }
    Panel_Link extra = Connect();
    EXPECT_TRUE(extra.Wait_Closed(20s)) << "a connection without a slot is never supervised";
    EXPECT_TRUE(receiver_.Wait_For_Line("connection slots are in use."));
    EXPECT_FALSE(Exchange(panels.front(), Link_Test).empty());
    EXPECT_FALSE(Exchange(panels.back(), Link_Test).empty());
}

// Two panels on the same port number from 127.0.0.10 and 127.0.0.1 (the one address text
// begins the other): the silent one is closed by its own countdown, the one that reports keeps
// its connection.
TEST_F(Receiver_End_To_End, AddressTextThatBeginsAnotherIsAnotherPanel) {
    Start({"DC9_Conn_Timeout=600"});
    const uint16_t shared_port = Free_Port();
    Panel_Link reporting, silent;
    ASSERT_EQ(
        reporting.Connect("127.0.0.1", receiver_.Receiver_Port(), 10s, "127.0.0.10", shared_port),
        "");
    ASSERT_EQ(Exchange(reporting, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    ASSERT_EQ(silent.Connect("127.0.0.1", receiver_.Receiver_Port(), 10s, "127.0.0.1", shared_port),
              "");
    ASSERT_EQ(Exchange(reporting, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_TRUE(silent.Wait_Closed(Test_Deadline)) << "the silent panel escaped its countdown";
    EXPECT_FALSE(reporting.Wait_Closed(0ms)) << "the wrong panel was closed";
    EXPECT_EQ(Exchange(reporting, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
}

// An attacker's 2100 idle connections from one address take every slot: a panel still gets in
// (the idlest idle connection gives way) and is answered, and the evictions are logged as one
// line, not one each.
TEST_F(Receiver_End_To_End, IdleConnectionsCannotStarveAPanel) {
    platform::Raise_Open_File_Limit();
    Start({"DC9_Conn_Timeout=600"});
    std::vector<Panel_Link> idle(2100);
    for (Panel_Link& link : idle)
        ASSERT_EQ(link.Connect("127.0.0.1", receiver_.Receiver_Port(), 10s), "");
    Panel_Link panel = Connect();
    EXPECT_EQ(Exchange(panel, Link_Test, Test_Deadline), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_TRUE(idle.front().Wait_Closed(Test_Deadline)) << "the idlest connection kept its slot";
    // The panel, once answered, is never the one to give way.
    for (int round = 0; round < 3; ++round) {
        Panel_Link newcomer = Connect();
        EXPECT_EQ(Exchange(newcomer, Link_Test, Test_Deadline),
                  "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    }
    EXPECT_EQ(Exchange(panel, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    size_t evictions = 0, refusals = 0;
    for (const std::string& text : receiver_.Log()) {
        evictions += text.find("its slot went to a new connection") != std::string::npos;
        refusals += text.find("connection slots are in use") != std::string::npos;
    }
    EXPECT_EQ(evictions, 1u) << "one line with its details; the rest are counted";
    EXPECT_EQ(refusals, 0u) << "nobody was refused while idle connections could give way";
}

// The numbers in the lines that end in the text, and how many lines there were.
std::pair<uint64_t, size_t> Counted(const std::vector<std::string>& log, const std::string& end) {
    uint64_t sum = 0;
    size_t lines = 0;
    for (const std::string& text : log)
        if (text.ends_with(end)) {
            sum += std::stoull(text);
            ++lines;
        }
    return {sum, lines};
}

// A sender reconnecting in a loop beyond the cap per address: the first refusal is logged with
// its details, the others only as counts, one line per 10 s, and the counts add up.
TEST_F(Receiver_End_To_End, RefusalsAreLoggedAsOneCountPerWindow) {
    constexpr size_t Attempts = 300;
    Start({"DC9_Max_Per_Address=1"});
    Panel_Link panel = Connect();
    ASSERT_EQ(Exchange(panel, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    for (size_t i = 0; i < Attempts; ++i) {
        Panel_Link attempt = Connect();
        ASSERT_TRUE(attempt.Wait_Closed(Test_Deadline)) << "attempt " << i << " was let in";
    }
    const std::string count_end =
        " connections refused in the last 10 s: the address holds the most connections allowed "
        "from one address";
    EXPECT_TRUE(
        Wait_Until([&] { return Counted(receiver_.Log(), count_end).first == Attempts - 1; },
                   3 * Test_Deadline))
        << "counted " << Counted(receiver_.Log(), count_end).first;
    size_t own = 0;
    for (const std::string& text : receiver_.Log())
        own += text.starts_with("Connection from IP: 127.0.0.1, port: ") &&
               text.ends_with(" closed: the address already holds 1 connections.");
    EXPECT_EQ(own, 1u);
    // The count lines are a window apart (time stamps to the second).
    std::vector<std::string> stamps;
    for (const std::string& line : receiver_.Lines())
        if (line.ends_with(count_end)) stamps.push_back(line.substr(line.find(' ') + 1, 8));
    for (size_t i = 1; i < stamps.size(); ++i) {
        const auto seconds = [](const std::string& hms) {
            return std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(3, 2)) * 60 +
                   std::stoi(hms.substr(6, 2));
        };
        EXPECT_GE((seconds(stamps[i]) - seconds(stamps[i - 1]) + 86400) % 86400, 9)
            << stamps[i - 1] << " then " << stamps[i];
    }
    EXPECT_EQ(Exchange(panel, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
}

TEST_F(Receiver_End_To_End, EveryAcknowledgedEventSurvivesAKill) {
    Start({"DC9_Conn_Timeout=600"});
    // Eight panels send alarms at once, each waiting for its answer before the next frame.
    std::vector<Panel_Link> panels;
    for (int c = 0; c < 8; ++c)
        panels.push_back(Connect());
    // account / zone of every acknowledged alarm
    const std::set<std::string> acknowledged =
        Send_Alarms(panels, "77", 50, [](const std::string& account, const std::string& zone) {
            return account + "/" + zone;
        });
    // Right after the last answer, with no time for anything to be written later.
    receiver_.Kill();
    ASSERT_EQ(acknowledged.size(), 400u);

    ASSERT_TRUE(receiver_.Start_Receiver()) << "the receiver did not come back";
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    std::set<std::string> in_ring;
    for (uint32_t slot = 0; slot < 4096; ++slot) {
        const Event_Record record = Ring_Slot(ring, slot);
        if (record.Status != 0)
            in_ring.insert(std::string(record.Account_Number) + "/" + record.Zone_User);
    }
    for (const std::string& event : acknowledged)
        EXPECT_TRUE(in_ring.count(event)) << event << " was acknowledged but is not in the ring";
    EXPECT_EQ(Ring_Head(ring), 400u);
}

// AES-256 on, with the global key or with account 1234's own key, and the events forwarded to
// an automation server: what someone on the network makes with the frame format alone, and
// frames recorded and sent again later.
class Encrypted_Attack_End_To_End : public Receiver_End_To_End,
                                    public testing::WithParamInterface<bool> {
  protected:
    void Start_Forwarding() {
        std::vector<std::string> settings{"Mon_Port_Open=1", "Mon_Server=1",
                                          "Mon_Port=" + std::to_string(automation_port_),
                                          "Test_Heartbeat_Period=0"};
        if (GetParam()) {
            const Run_Result set = receiver_.Run({"--set-key", "1234=hex:" + Key_Hex});
            ASSERT_EQ(set.Code, 0) << set.Out << set.Err;
        } else {
            settings.push_back("DC9_AES_Mode=3");
            settings.push_back("DC9_Encoding_Key=hex:" + Key_Hex);
        }
        Start(settings);
    }

    // An honest panel's event, stamped with the sending time unless told otherwise.
    static DC9_Frame_Fields Event_Fields(const std::string& code) {
        DC9_Frame_Fields fields;
        fields.Event = true;
        fields.Event_Code = code;
        fields.Key_Bits = 256;
        fields.Key = Key_Bytes();
        return fields;
    }

    DC9_Answer_Check Answer_To(Panel_Link& link, const std::string& frame) {
        const std::string answer = Exchange(link, frame);
        DC9_Answer_Check check = Check_DC9_Answer(answer, 256, Key_Bytes().data());
        EXPECT_TRUE(check.Ok) << check.Problem << ": " << Printable(answer);
        return check;
    }

    // The honest event is stored and is the first line the automation software gets: nothing
    // refused before it was stored or forwarded.
    void Expect_Only_The_Honest_Event_Forwarded(Panel_Link& link) {
        EXPECT_EQ(Answer_To(link, Frame(Event_Fields("1131"))).Token, "*ACK");
        EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 1u);
        Tcp_Connection automation = Connect_Automation(automation_port_);
        EXPECT_EQ(Next_Line(automation), Report("1234", "1131"));
        automation.Send(std::string(1, ACK));
    }

    uint16_t automation_port_ = Free_Port();
};

TEST_P(Encrypted_Attack_End_To_End, ForgedFramesGetDuhAndNothingIsStoredOrForwarded) {
    Start_Forwarding();
    Panel_Link link = Connect();
    for (const std::string& forged :
         {Wrap_DC9_Message("\"*SIA-DCS\"0001L0#1234[" + DC9_Hex_Text("|1234|NBA1]")),
          Wrap_DC9_Message("\"*ADM-CID\"0002L0#1234[" + DC9_Hex_Text("|1234|1130 01 015]")),
          Wrap_DC9_Message("\"*NULL\"0003L0#1234[7C5D]")}) {
        EXPECT_EQ(Answer_To(link, forged).Token, "DUH") << Printable(forged);
    }
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 0u);
    Expect_Only_The_Honest_Event_Forwarded(link);
}

TEST_P(Encrypted_Attack_End_To_End, ReplayedFrameGetsNakWithTheTimeAndIsNotStored) {
    Start_Forwarding();
    Panel_Link link = Connect();
    DC9_Frame_Fields recorded = Event_Fields("1130");
    recorded.Timestamp = std::time(nullptr) - 120; // sent by the panel two minutes ago
    DC9_Frame_Fields unstamped = Event_Fields("1130");
    for (const std::string& frame :
         {Build_DC9_Frame(recorded, pad_), Build_DC9_Frame(unstamped, pad_)}) {
        const DC9_Answer_Check check = Answer_To(link, frame);
        EXPECT_EQ(check.Token, "NAK");
        EXPECT_EQ(check.Message.substr(5, 10), "0000R0L0A0");
        ASSERT_TRUE(check.Time.has_value());
        EXPECT_LE(std::abs(*check.Time - int64_t(std::time(nullptr))), 60);
    }
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 0u);
    Expect_Only_The_Honest_Event_Forwarded(link);
}

INSTANTIATE_TEST_SUITE_P(Keys, Encrypted_Attack_End_To_End, testing::Values(false, true),
                         [](const auto& instance) {
                             return instance.param ? "AccountKey" : "GlobalKey";
                         });

// Over UDP: each frame one datagram to the receiver port, each answer one datagram back.
TEST_F(Receiver_End_To_End, UdpLinkTestAndEventAnsweredByteForByteAndStored) {
    Start();
    Panel_Link panel = Datagram_Panel();
    EXPECT_EQ(Exchange(panel, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    // Zero bytes after the CR end the frame as some panels send it.
    EXPECT_EQ(Exchange(panel, Event_Frame + std::string(3, '\0')),
              "\nD6730014\"ACK\"0002R1L1#1234[]\r");
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 2u);
    const Event_Record event = Ring_Slot(Read_Bytes(receiver_.Ring_Path()), 1);
    EXPECT_STREQ(event.Qualifier_Event, "1130");
    EXPECT_STREQ(event.Account_Number, "1234");
}

// Datagrams that are not one frame are dropped unanswered: a forged sender address gets
// nothing back. A flood of them is logged once with its details, not once per datagram, and the
// panel beside it is answered.
TEST_F(Receiver_End_To_End, UdpJunkDatagramsAreDroppedUnansweredAndLoggedOnce) {
    Start();
    Panel_Link junk = Datagram_Panel();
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
    Panel_Link panel = Datagram_Panel();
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
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 1u) << "only the panel's link test";
}

// A refused frame is answered as over TCP; the answer is no larger than a small multiple of the
// datagram, so a forged sender address cannot make the port an amplifier.
TEST_F(Receiver_End_To_End, UdpRefusedFramesAreAnsweredNoLargerThanTwiceTheDatagram) {
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link panel = Datagram_Panel();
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
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 0u);
}

TEST_F(Receiver_End_To_End, UdpEncryptedFramesAcceptedWithStarAckThatDeciphers) {
    Start({"DC9_AES_Mode=3", "DC9_Encoding_Key=hex:" + Key_Hex});
    Panel_Link panel = Datagram_Panel();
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
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 2u);
}

// A panel that missed its answer sends the alarm again, on its connection or a new one (over
// UDP: from its socket or another): the same answer each time, one event stored and one line
// forwarded. The sequence numbers wrap, so the same number with other data is a new alarm.
struct Repeat_Case {
    const char* Name;
    int Key_Bits; // 0: clear
    bool Udp;
};

class Repeat_End_To_End : public Receiver_End_To_End,
                          public testing::WithParamInterface<Repeat_Case> {};

TEST_P(Repeat_End_To_End, RepeatedAlarmIsAnsweredAgainButStoredAndForwardedOnce) {
    const int key_bits = GetParam().Key_Bits;
    const auto connect = [&] { return GetParam().Udp ? Datagram_Panel() : Connect(); };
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
    fields.Sequence = 9999;
    fields.Key_Bits = key_bits;
    fields.Key = Key_Bytes();
    // The answer's bytes; a "*ACK" deciphered.
    const auto answer_to = [&](Panel_Link& link, const std::string& frame) {
        const std::string answer = Exchange(link, frame);
        const DC9_Answer_Check check = Check_DC9_Answer(answer, key_bits, Key_Bytes().data());
        EXPECT_TRUE(check.Ok) << check.Problem << ": " << Printable(frame);
        EXPECT_EQ(check.Token, key_bits == 0 ? "ACK" : "*ACK");
        EXPECT_EQ(check.Sequence, "9999");
        EXPECT_EQ(check.Account, "1234");
        return answer;
    };

    Panel_Link link = connect();
    const std::string first = Frame(fields);
    const std::string answer = answer_to(link, first);
    // An encrypted panel enciphers the frame anew: another pad.
    const std::string again = key_bits == 0 ? first : Frame(fields);
    ASSERT_NE(again, key_bits == 0 ? "" : first);
    const std::string answered_again = answer_to(link, again);
    Panel_Link reconnected = connect();
    const std::string answered_on_reconnect = answer_to(reconnected, again);
    if (key_bits == 0) {
        EXPECT_EQ(answered_again, answer);
        EXPECT_EQ(answered_on_reconnect, answer);
    }
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 1u) << "stored once";

    fields.Zone = "016"; // after the numbers wrapped: another alarm with the same number
    answer_to(reconnected, Frame(fields));
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 2u);

    // The automation software gets the first alarm once, then the second.
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130", "01", "015"));
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130", "01", "016"));
    automation.Send(std::string(1, ACK));
}

INSTANTIATE_TEST_SUITE_P(Frames, Repeat_End_To_End,
                         testing::Values(Repeat_Case{"Clear", 0, false},
                                         Repeat_Case{"Encrypted", 256, false},
                                         Repeat_Case{"ClearOverUdp", 0, true},
                                         Repeat_Case{"EncryptedOverUdp", 256, true}),
                         [](const auto& instance) { return std::string(instance.param.Name); });

// A panel whose answer is late sends the alarm again before the answer comes: a busy receiver
// reads both copies at once. Each copy is answered alike, and the alarm is stored and forwarded
// once.
TEST_F(Receiver_End_To_End, AlarmSentAgainBeforeItsAnswerIsStoredAndForwardedOnce) {
    const uint16_t automation_port = Free_Port();
    Start({"Mon_Port_Open=1", "Mon_Server=1", "Mon_Port=" + std::to_string(automation_port),
           "Test_Heartbeat_Period=0"});
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = 7;
    const std::string frame = Frame(fields);
    Panel_Link link = Connect();
    ASSERT_TRUE(link.Send(frame + frame));
    std::string first, second;
    ASSERT_EQ(link.Read_Answer(first, 10s), Panel_Link::Read_Result::Answer);
    ASSERT_EQ(link.Read_Answer(second, 10s), Panel_Link::Read_Result::Answer);
    EXPECT_EQ(first, second);
    const DC9_Answer_Check check = Check_DC9_Answer(first, 0, nullptr);
    EXPECT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "ACK");
    EXPECT_EQ(check.Sequence, "0007");
    EXPECT_EQ(Ring_Head(Read_Bytes(receiver_.Ring_Path())), 1u) << "stored once";

    fields.Sequence = 8;
    fields.Zone = "016";
    Exchange(link, Frame(fields));
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130", "01", "015"));
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130", "01", "016")) << "forwarded once";
    automation.Send(std::string(1, ACK));
}

// A file size limit below the offset of the next slot fails its write (EFBIG), as a full disk
// would: the frame is not answered until the limit is lifted and the panel sends it again.
TEST_F(Receiver_End_To_End, FailedRingWriteIsNotAcknowledgedUntilTheFileWritesAgain) {
    Start_At_Head_4000();
    // Shortened by someone else before the receiver first writes it: a file not of its size
    // is not written.
    std::filesystem::resize_file(receiver_.Ring_Path(), 300000);

    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = 2;
    ASSERT_TRUE(link.Send(Frame(fields)));
    const std::string failed = "The event store cannot open " + receiver_.Ring_Path() +
                               ": Invalid argument. Panels are not acknowledged.";
    ASSERT_TRUE(receiver_.Wait_For_Log(failed));
    EXPECT_TRUE(receiver_.Running());

    std::filesystem::resize_file(receiver_.Ring_Path(), sizeof(Event_Ring));
    fields.Sequence = 3; // the panel's repeat
    std::string answer;
    ASSERT_TRUE(link.Send(Frame(fields)));
    ASSERT_EQ(link.Read_Answer(answer, 10s), Panel_Link::Read_Result::Answer);
    const DC9_Answer_Check check = Check_DC9_Answer(answer, 0, nullptr);
    EXPECT_EQ(check.Token + " " + check.Sequence, "ACK 0003")
        << "the first answer must be the repeat's: the failed frame is never acknowledged";
    EXPECT_TRUE(receiver_.Wait_For_Log("The event store writes again: panels are acknowledged."));
    EXPECT_EQ(receiver_.Count(failed), 1u);

    const auto file = Read_Bytes(receiver_.Ring_Path());
    EXPECT_EQ(Ring_Slot(file, 4000).Status, 0) << "the failed frame's slot holds nothing";
    EXPECT_STREQ(Ring_Slot(file, 4001).Zone_User, "015");
    EXPECT_EQ(Ring_Head(file), 4002u);
}

// A file size limit on the process below the ring file's size neither ends the receiver nor
// refuses an event: the data files keep their size, so no write goes past the limit.
TEST_F(Receiver_End_To_End, FileSizeLimitBelowTheRingsSizeRefusesNoEvent) {
    Start_At_Head_4000();
    rlimit old_limit{};
    ASSERT_EQ(prlimit(receiver_.Pid(), RLIMIT_FSIZE, nullptr, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 300000;
    ASSERT_EQ(prlimit(receiver_.Pid(), RLIMIT_FSIZE, &small, nullptr), 0);

    Panel_Link link = Connect();
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = 2;
    std::string answer;
    ASSERT_TRUE(link.Send(Frame(fields)));
    ASSERT_EQ(link.Read_Answer(answer, 10s), Panel_Link::Read_Result::Answer);
    EXPECT_EQ(Check_DC9_Answer(answer, 0, nullptr).Token, "ACK");
    EXPECT_TRUE(receiver_.Running());
    for (const std::string& line : receiver_.Log())
        EXPECT_EQ(line.find("The event store cannot"), std::string::npos) << line;
    const auto file = Read_Bytes(receiver_.Ring_Path());
    EXPECT_EQ(file.size(), sizeof(Event_Ring));
    EXPECT_STREQ(Ring_Slot(file, 4000).Zone_User, "015");
    EXPECT_EQ(Ring_Head(file), 4001u);
}

// The ring file cannot be opened for writing: the port stays closed (panels turn to their
// backup receiver), and headless the program ends with the exit code that says why.
TEST_F(Receiver_End_To_End, UnwritableRingFileKeepsThePortClosed) {
    ASSERT_EQ(receiver_.Set_Receiver({}), 0);
    std::filesystem::create_directories(receiver_.Ring_Path());
    ASSERT_TRUE(receiver_.Start());
    EXPECT_EQ(receiver_.Wait_For_Exit(), Exit_Store_Cannot_Write);
    const std::vector<std::string> log = receiver_.Log();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Data file " + receiver_.Ring_Path() +
                            " cannot be opened for reading and writing: Is a directory."),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "The receiver port stays closed: the event store cannot write."),
              log.end());
    EXPECT_EQ(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) {
                               return line.find("Opening receiver port") != std::string::npos;
                           }),
              log.end())
        << "the port was opened";
}

// A ring file of the wrong size is set aside with its bytes, not emptied.
TEST_F(Receiver_End_To_End, WrongSizeRingFileIsSetAsideWithItsBytes) {
    std::vector<unsigned char> ring(sizeof(Event_Ring) - 1, 0x5A);
    receiver_.Write_File(receiver_.Ring_Path(), ring.data(), ring.size());
    Start();
    const std::optional<std::string> line = receiver_.Wait_For_Line(", set aside as ");
    ASSERT_TRUE(line);
    const size_t from = line->find(receiver_.Ring_Path() + ".bad-");
    ASSERT_NE(from, std::string::npos) << *line;
    const std::string aside = line->substr(from, line->find(", new file created.") - from);
    EXPECT_EQ(Read_Bytes(aside), ring);
    EXPECT_EQ(Read_Bytes(receiver_.Ring_Path()).size(), sizeof(Event_Ring));
    Panel_Link link = Connect();
    EXPECT_FALSE(Exchange(link, Event_Frame).empty()) << "the new file takes events";
}

// Events acknowledged while the automation software was away, then a kill: after the restart
// every one of them is reported.
// Frames as some panels send them: each answered with its own header, stored under the
// header's account and forwarded as sent.
TEST_F(Receiver_End_To_End, PanelVariantsAreAnsweredStoredAndForwarded) {
    const uint16_t automation_port = Free_Port();
    Start({"Mon_Port_Open=1", "Mon_Server=1", "Mon_Port=" + std::to_string(automation_port),
           "Test_Heartbeat_Period=0"});
    struct Variant {
        std::string Frame_Message, Answer_Message, Account, Forwarded;
    };
    const Variant variants[] = {
        // An empty line field and a one-character account.
        {"\"ADM-CID\"0002R1L#7[#7|1130 01 015]", "\"ACK\"0002R1L#7[]", "7",
         std::string("5010 187E13001015") + DC4},
        // Another account in the data block, an event code of no table.
        {"\"ADM-CID\"0003R1L1#1234[#9999|1FFF 99 999]", "\"ACK\"0003R1L1#1234[]", "1234",
         Report("1234", "1FFF", "99", "999")},
        // SIA without an account, area 0, a text and a photo link.
        {"\"SIA-DCS\"0004R1L1#1234[|Nri0/JC12^Door  1.2^][Vhttp://10.0.0.1/a_b.jpg]",
         "\"ACK\"0004R1L1#1234[]", "1234", std::string("S011[#1234|Nri0JC12]") + DC4},
    };
    Panel_Link link = Connect();
    for (const Variant& v : variants)
        EXPECT_EQ(Exchange(link, Wrap_DC9_Message(v.Frame_Message)),
                  Wrap_DC9_Message(v.Answer_Message))
            << v.Frame_Message;
    const auto ring = Read_Bytes(receiver_.Ring_Path());
    ASSERT_EQ(Ring_Head(ring), 3u);
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_STREQ(Ring_Slot(ring, slot).Account_Number, variants[slot].Account.c_str());

    Tcp_Connection automation = Connect_Automation(automation_port);
    for (const Variant& v : variants) {
        EXPECT_EQ(Next_Line(automation, true), v.Forwarded) << v.Frame_Message;
        ASSERT_TRUE(automation.Send(std::string(1, ACK)));
    }
}

TEST_F(Receiver_End_To_End, EveryAcknowledgedEventIsReportedAfterAKill) {
    const uint16_t automation_port = Free_Port();
    const std::vector<std::string> output = {"DC9_Conn_Timeout=600", "Mon_Port_Open=1",
                                             "Mon_Server=1",
                                             "Mon_Port=" + std::to_string(automation_port),
                                             "Test_Heartbeat_Period=0"};
    Start(output);
    std::vector<Panel_Link> panels;
    for (int c = 0; c < 4; ++c)
        panels.push_back(Connect());
    // the report line of every acknowledged alarm
    const std::set<std::string> acknowledged =
        Send_Alarms(panels, "88", 25, [](const std::string& account, const std::string& zone) {
            return Report(account, "1130", "01", zone);
        });
    receiver_.Kill();
    ASSERT_EQ(acknowledged.size(), 100u);

    ASSERT_TRUE(receiver_.Start_Receiver()) << "the receiver did not come back";
    Tcp_Connection automation = Connect_Automation(automation_port);
    std::set<std::string> reported;
    for (std::string line; reported.size() < acknowledged.size();) {
        line = Next_Line(automation, true);
        if (line.empty()) break; // nothing more within the deadline
        reported.insert(line);
        ASSERT_TRUE(automation.Send(std::string(1, ACK)));
    }
    for (const std::string& event : acknowledged)
        EXPECT_TRUE(reported.count(event)) << event << " was acknowledged but never reported";
}

} // namespace
