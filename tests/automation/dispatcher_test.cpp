#include "automation/core/dispatcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "store/core/data_file.h"
#include "tests/support/dispatcher_rig.h"

using namespace std::chrono_literals;
using namespace rig;

namespace {

const std::string Heartbeat = "101000           @    \x14";
std::string Report(const char* account, const char* qualifier_event, const char* zone = "001") {
    return std::string("5011 18") + account + qualifier_event + "01" + zone + "\x14";
}

const Log_Entry Established{Log_Entry::Notice, "Connection with automation software established."};
const Log_Entry Heartbeat_No_Ack{Log_Entry::Error,
                                 "Link error (heartbeat): no ACK from automation software."};
const Log_Entry Heartbeat_Nak{Log_Entry::Error,
                              "Link error (heartbeat): negative ACK from automation software."};
const Log_Entry Ping_No_Ack{Log_Entry::Error,
                            "Link error (ping): no ACK from automation software."};
const Log_Entry Ping_Nak{Log_Entry::Error,
                         "Link error (ping): negative ACK from automation software."};
const Log_Entry Data_No_Ack{Log_Entry::Error,
                            "Link error (data): no ACK from automation software."};
const Log_Entry Data_Nak{Log_Entry::Error,
                         "Link error (data): negative ACK from automation software."};

const Log_Entry Open_Error_No_File{Log_Entry::Error,
                                   "File open error.  Error: 2. No such file or directory"};

using Pauses = std::vector<std::chrono::milliseconds>;

// ---- heartbeat and link confirmation

TEST(Heartbeat, PeriodThirtyConfirmsTheLinkOnceAndRepeatsAfterThePeriod) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Pass();
    EXPECT_EQ(r.Lines(), std::vector<std::string>{Heartbeat});
    EXPECT_TRUE(r.sent[0].is_heartbeat);
    EXPECT_EQ(r.Out_Link_State, Link_Up);
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Established});
    EXPECT_EQ(r.sounds, 1);
    EXPECT_EQ(r.data_log, std::vector<uint8_t>{MLR2_Ack});

    r.now_ms += 30000; // not yet greater than the next heartbeat time
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);

    r.now_ms += 1;
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Heartbeat, Heartbeat}));
    EXPECT_EQ(r.log.size(), 1u) << "an already confirmed link logs nothing more";
    EXPECT_EQ(r.sounds, 1);
}

TEST(Heartbeat, ReceiverNumberAndPeriodAreReadAtEveryUse) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.settings.Test_Rec_Nr = 5;
    r.Pass();
    r.settings.Test_Heartbeat_Period = 2;
    r.settings.Test_Rec_Nr = static_cast<int8_t>(200);
    r.now_ms += 30001;
    r.Pass();
    r.now_ms += 2001;
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{"105000           @    \x14", "1-56000           @    \x14",
                                        "1-56000           @    \x14"}));
}

TEST(Heartbeat, PeriodZeroConfirmsWithoutAnyLine) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Pass();
    EXPECT_EQ(r.Out_Link_State, 0u) << "a closed link is not confirmed";
    r.Out_Link_State = Link_Open;
    r.Pass();
    EXPECT_EQ(r.Out_Link_State, Link_Up);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.sounds, 0);
}

TEST(Heartbeat, NegativePeriodCountsAsNoHeartbeat) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = -5;
    r.Out_Link_State = Link_Open;
    r.Pass();
    EXPECT_EQ(r.Out_Link_State, Link_Up);
    EXPECT_TRUE(r.sent.empty());
}

struct Heartbeat_Answer_Case {
    const char* name;
    Reply reply;
    uint32_t state_before;
    uint32_t state_after;
    std::vector<Log_Entry> log;
    int sounds;
    std::vector<uint8_t> data_log;
};

class Heartbeat_Answer : public ::testing::TestWithParam<Heartbeat_Answer_Case> {};

TEST_P(Heartbeat_Answer, DecidesTheLinkState) {
    const Heartbeat_Answer_Case& c = GetParam();
    Dispatcher_Rig r;
    r.Out_Link_State = c.state_before;
    r.script = {c.reply};
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.Out_Link_State, c.state_after);
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(r.sounds, c.sounds);
    EXPECT_EQ(r.data_log, c.data_log);
    EXPECT_EQ(r.pauses, Pauses{50ms}) << "a heartbeat never pauses beyond the pass";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Heartbeat_Answer,
    ::testing::Values(
        Heartbeat_Answer_Case{"ack_confirms", Ack(), 1, 3, {Established}, 1, {0x06}},
        Heartbeat_Answer_Case{"ack_on_confirmed_link", Ack(), 3, 3, {}, 0, {0x06}},
        Heartbeat_Answer_Case{
            "silence_drops_confirmation", Silence(), 3, 1, {Heartbeat_No_Ack}, 0, {}},
        Heartbeat_Answer_Case{"silence_on_open_link", Silence(), 1, 1, {Heartbeat_No_Ack}, 0, {}},
        Heartbeat_Answer_Case{"nak_keeps_confirmed", Nak(), 3, 3, {Heartbeat_Nak}, 0, {0x15}},
        Heartbeat_Answer_Case{"nak_keeps_unconfirmed", Nak(), 1, 1, {Heartbeat_Nak}, 0, {0x15}},
        Heartbeat_Answer_Case{"other_byte_ignored", Byte(0x41), 1, 1, {}, 0, {0x41}},
        Heartbeat_Answer_Case{"no_client_closes", No_Connection(), 3, 0, {}, 0, {}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(Heartbeat, FirstHeartbeatGoesOutAtOnceWhenTheLinkComesBack) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Pass();
    r.Out_Link_State = 0; // the link timer found the link down
    r.Pass();
    r.Out_Link_State = Link_Open;
    r.now_ms += 10; // well inside the old period
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Heartbeat, Heartbeat}));
}

TEST(Heartbeat, SilenceLogsAfterTheAnswerWait) {
    Dispatcher_Rig r(5ms); // a real, short answer wait: the line stays unanswered
    r.Out_Link_State = Link_Up;
    r.script = {Silence()};
    r.Pass();
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Heartbeat_No_Ack});
    EXPECT_EQ(r.Out_Link_State, Link_Open);
}

// ---- store step

TEST(Store, NewEventsReachTheFileWhileTheLinkIsDown) {
    Dispatcher_Rig r;
    uint32_t a = r.Append("1234", "1130");
    uint32_t b = r.Append("1234", "NULL");
    const uint64_t appended = r.ring_changes;
    r.Pass();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(r.ring->Slot[a].Status, Status_New | Status_Stored);
    EXPECT_EQ(r.ring->Slot[b].Status, Status_New | Status_Stored);
    EXPECT_EQ(r.File_Status(a), Status_New);
    EXPECT_EQ(r.File_Status(b), Status_New);
    EXPECT_EQ(r.ring_changes, appended + 2) << "the event list sees each slot stored";
    r.Pass();
    EXPECT_EQ(r.ring_changes, appended + 2) << "a walk with nothing to write changes nothing";
}

TEST(Store, RingFileThatCannotBeOpenedIsLoggedAndPaused) {
    Dispatcher_Rig r;
    std::filesystem::remove(r.ring_path);
    r.Append("1234", "1130");
    const uint64_t appended = r.ring_changes;
    r.Pass();
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Open_Error_No_File});
    EXPECT_EQ(r.pauses, (Pauses{2000ms, 50ms}));
    EXPECT_EQ(r.wake_pauses, Pauses{50ms}) << "a stored event never ends the error pause";
    EXPECT_EQ(r.ring_changes, appended);
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New) << "written again in a later pass";
}

TEST(Store, FailedWriteIsLoggedAndPausedAndChangesNothing) {
    Dispatcher_Rig r;
    r.ring_path = "/dev/full";
    r.Rebuild(0ms);
    r.Append("1234", "1130");
    const uint64_t appended = r.ring_changes;
    r.Pass();
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].text, "Disk write error.  Error: 28. No space left on device");
    EXPECT_EQ(r.pauses, (Pauses{2000ms, 50ms}));
    EXPECT_EQ(r.ring_changes, appended);
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New);
}

// ---- event reports

TEST(Events, ReportedInSlotOrderAndMarkedInMemoryAndFile) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    uint32_t a = r.Append("1234", "1130", "001");
    uint32_t link_test = r.Append("1234", "NULL", "000");
    uint32_t b = r.Append("56CD", "3130", "002");
    uint32_t c = r.Append("9876", "6570", "003");
    const uint64_t appended = r.ring_changes;
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Report("1234", "E130", "001"),
                                                   Report("56CD", "R130", "002"),
                                                   Report("9876", "P570", "003")}));
    for (uint32_t slot : {a, b, c}) {
        EXPECT_EQ(r.ring->Slot[slot].Status, Status_New | Status_Stored | Status_Reported);
        EXPECT_EQ(r.File_Status(slot), Status_New | Status_Stored | Status_Reported);
    }
    EXPECT_EQ(r.ring->Slot[link_test].Status, Status_New | Status_Stored)
        << "link tests are never sent";
    EXPECT_EQ(r.File_Status(link_test), Status_New);
    EXPECT_EQ(r.ring_changes, appended + 4 + 3) << "four slots stored, three marked";
    EXPECT_TRUE(r.log.empty());

    r.Pass();
    EXPECT_EQ(r.sent.size(), 3u) << "reported events are not sent again";
}

// Once the ring has gone round, its oldest events are in the slots from Head on: they go out
// first, in the order they came, and the slot the next append needs is the first one reported.
TEST(Events, ReportedOldestFirstOnceTheRingHasGoneRound) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.ring->Head = Ring_Slots - 2;
    std::vector<uint32_t> slots;
    for (const char* zone : {"001", "002", "003", "004"})
        slots.push_back(r.Append("1234", "1130", zone));
    ASSERT_EQ(slots, (std::vector<uint32_t>{Ring_Slots - 2, Ring_Slots - 1, 0, 1}));
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             Report("1234", "E130", "001"), Report("1234", "E130", "002"),
                             Report("1234", "E130", "003"), Report("1234", "E130", "004")}));
}

// The records of one "SIA-DCS" frame with three event codes, as the intake stores them.
TEST(Events, SiaFrameOfThreeCodesGivesThreeLinesEachAcknowledgedBeforeTheNext) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    const uint32_t slots[] = {r.Append_SIA("1234", "NBA", "1", "15"),
                              r.Append_SIA("1234", "NBA", "1", "0016"),
                              r.Append_SIA("1234", "OFA", "", "3")};
    // The statuses of the three records each time a line goes out, before its answer.
    std::vector<std::vector<int>> at_send;
    r.before_answer = [&] {
        std::vector<int> statuses;
        for (uint32_t slot : slots)
            statuses.push_back(r.ring->Slot[slot].Status);
        at_send.push_back(statuses);
    };
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{"S011[#1234|Nri1BA15]\x14", "S011[#1234|Nri1BA0016]\x14",
                                        "S011[#1234|OFA3]\x14"}));
    EXPECT_EQ(at_send, (std::vector<std::vector<int>>{{3, 3, 3}, {7, 3, 3}, {7, 7, 3}}));
    for (uint32_t slot : slots)
        EXPECT_EQ(r.File_Status(slot), Status_New | Status_Stored | Status_Reported);
    EXPECT_EQ(r.data_log, (std::vector<uint8_t>{MLR2_Ack, MLR2_Ack, MLR2_Ack}));
}

TEST(Events, SiaLineRefusedIsOfferedAgainBeforeTheNextOfItsFrame) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.settings.Report_Format = 1;
    r.Append_SIA("1234", "NBA", "1", "15");
    r.Append_SIA("1234", "NBA", "1", "16");
    r.Append_SIA("1234", "NBA", "1", "17");
    r.script = {Ack(), Nak()};
    r.Pass();
    const std::string first = "S01001[#1234|Nri1BA15]\x14";
    const std::string second = "S01001[#1234|Nri1BA16]\x14";
    const std::string third = "S01001[#1234|Nri1BA17]\x14";
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Data_Nak});
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{first, second, second, third}));
    EXPECT_EQ(r.File_Status(2), Status_New | Status_Stored | Status_Reported);
}

TEST(Events, LinesAndAnswersAreCountedByKindAndEachPassMarksTheLoopAlive) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130", "001");
    r.Append("1234", "1131", "002");
    r.Append("1234", "1132", "003");
    // a: ACK; b: NAK, nothing, another byte, ACK; c: ACK.
    r.script = {Ack(), Nak(), Silence(), Byte(0x41), Ack(), Ack()};
    for (int pass = 0; pass < 4; ++pass) r.Pass();
    EXPECT_EQ(r.sent.size(), 6u);
    EXPECT_EQ(r.counters.Lines_Sent.load(), 6u);
    EXPECT_EQ(r.counters.Answers_ACK.load(), 3u);
    EXPECT_EQ(r.counters.Answers_NAK.load(), 1u);
    EXPECT_EQ(r.counters.Answers_None.load(), 1u);
    EXPECT_EQ(r.counters.Answers_Other.load(), 1u);
    EXPECT_GE(r.counters.Last_ACK_Ms.load(), 0);
    EXPECT_EQ(r.alive_marks, 4 + 6) << "once a pass and once an answer awaited";

    r.script = {No_Connection()};
    r.Append("1234", "1133", "004");
    r.Pass();
    EXPECT_EQ(r.counters.Lines_Sent.load(), 6u) << "a line with no link to go to is not sent";
}

TEST(Events, LastEventForwardedIsTheLastReportAcknowledged) {
    const auto unix_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130", "001");
    r.script = {Ack(), Nak()}; // the heartbeat taken, the report refused
    r.Pass();
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_TRUE(r.sent[0].is_heartbeat);
    EXPECT_EQ(r.counters.Last_Report_ACK_Unix_Ms.load(), -1)
        << "neither a heartbeat nor a refused report forwards an event";
    EXPECT_GE(r.counters.Last_ACK_Ms.load(), 0);

    const int64_t before = unix_ms();
    r.script = {Ack()};
    r.Pass();
    const int64_t after = unix_ms();
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_FALSE(r.sent[2].is_heartbeat);
    EXPECT_GE(r.counters.Last_Report_ACK_Unix_Ms.load(), before);
    EXPECT_LE(r.counters.Last_Report_ACK_Unix_Ms.load(), after);
}

TEST(Events, ReportFormatIsReadAtEveryUse) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.settings.Report_Format = 1;
    r.Append("1234", "1130");
    r.Pass();
    r.settings.Report_Format = 255;
    r.Append("1234", "1131");
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{"501001 181234E13001001\x14", Report("1234", "E131")}));
}

TEST(Events, WaitForTheFirstAcknowledgedHeartbeat) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.script = {Silence()};
    r.Pass();
    EXPECT_EQ(r.Lines(), std::vector<std::string>{Heartbeat}) << "no report on an unconfirmed link";
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored);
    r.now_ms += 30001;
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Heartbeat, Heartbeat, Report("1234", "E130")}));
    EXPECT_FALSE(r.sent[2].is_heartbeat);
}

TEST(Events, NegativeAnswerKeepsTheLinkPausesAndOffersTheEventAgain) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.script = {Nak()};
    r.Pass();
    EXPECT_EQ(r.Lines(), std::vector<std::string>{Report("1234", "E130")});
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Data_Nak});
    EXPECT_EQ(r.pauses, (Pauses{2000ms, 50ms}));
    EXPECT_EQ(r.wake_pauses, Pauses{50ms}) << "a stored event never ends the error pause";
    EXPECT_EQ(r.Out_Link_State, Link_Up);
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored);
    EXPECT_EQ(r.data_log, std::vector<uint8_t>{MLR2_Nak});
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Report("1234", "E130"), Report("1234", "E130"),
                                                   Report("1234", "E131")}));
    EXPECT_EQ(r.File_Status(0), 7);
}

TEST(Events, NoAnswerDropsTheLinkToOpen) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Up;
    r.now_ms = 0; // no heartbeat due in this pass
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.script = {Silence()};
    r.Pass();
    EXPECT_EQ(r.Lines(), std::vector<std::string>{Report("1234", "E130")});
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Data_No_Ack});
    EXPECT_EQ(r.Out_Link_State, Link_Open);
    EXPECT_EQ(r.pauses, Pauses{50ms});
    r.now_ms = 1; // the first heartbeat is due at once
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{Report("1234", "E130"), Heartbeat, Report("1234", "E130"),
                                        Report("1234", "E131")}));
}

// The link holds bytes it received before a line (a late answer to an earlier one, a stray
// byte): the first of them would be read as the line's answer unless the dispatcher has the
// link drop them before it clears the mailbox and sends.
TEST(Events, BytesHeldBeforeALineNeverAnswerIt) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Up;
    r.now_ms = 0;
    r.Append("1234", "1130");
    std::vector<uint8_t> held{MLR2_Ack};
    std::vector<std::string> order;
    r.discard_pending = [&] {
        order.push_back("discard");
        held.clear();
    };
    // What the link still holds arrives first, before the software's own answer to the line.
    r.before_answer = [&] {
        order.push_back("send");
        if (held.empty()) return;
        r.Out_Answer.store(held.front());
        r.Out_Answer_Event.Set();
    };
    r.script = {Nak()};
    r.Pass();
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Data_Nak}) << "the line's own answer counted";
    EXPECT_EQ(r.File_Status(0), Status_New) << "refused, not reported";
    EXPECT_EQ(order, (std::vector<std::string>{"discard", "send"}));
    r.script = {Ack()};
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Report("1234", "E130"),
                                                   Report("1234", "E130")}));
    EXPECT_EQ(r.File_Status(0), Status_New | Status_Stored | Status_Reported);
}

// A link that can drop the unanswered line's connection needs nothing more; one that cannot
// gets one more answer wait, so that the late answer lands before the next line's discard.
TEST(Events, MissedAnswerWaitsOnceMoreOnlyWhereTheConnectionCannotBeDropped) {
    const struct {
        bool dropped;
        Pauses pauses;
    } cases[] = {{true, Pauses{50ms}}, {false, Pauses{1ms, 50ms}}};
    for (const auto& c : cases) {
        Dispatcher_Rig r(1ms);
        r.Out_Link_State = Link_Up;
        r.now_ms = 0;
        r.Append("1234", "1130");
        int missed = 0;
        r.answer_missed = [&] {
            ++missed;
            return c.dropped;
        };
        r.script = {Silence()};
        r.Pass();
        EXPECT_EQ(missed, 1) << c.dropped;
        EXPECT_EQ(r.pauses, c.pauses) << c.dropped;
        EXPECT_EQ(r.log, std::vector<Log_Entry>{Data_No_Ack});
    }
}

TEST(Events, OtherByteEndsTheStepUnmarked) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.script = {Byte(0x41)};
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.Out_Link_State, Link_Up);
}

TEST(Events, NoConnectionClosesTheLinkAndMarksNothing) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.script = {No_Connection()};
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.Out_Link_State, 0u);
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored);
    EXPECT_TRUE(r.log.empty());
}

TEST(Events, GateResetBetweenReportAndAcknowledgementStillMarksIt) {
    // "Delete all objects" or shutdown pauses the dispatcher while a report is on its way: the
    // automation software has the event, so it must not go out a second time.
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    const uint64_t appended = r.ring_changes;
    r.before_answer = [&] { r.Dispatch_Gate.Reset_Event(); };
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u) << "the step stops after the acknowledged report";
    EXPECT_EQ(r.data_log, std::vector<uint8_t>{MLR2_Ack});
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored | Status_Reported);
    EXPECT_EQ(r.File_Status(0), Status_New | Status_Stored | Status_Reported);
    EXPECT_EQ(r.ring->Slot[1].Status, Status_New | Status_Stored) << "the next one waits";
    EXPECT_EQ(r.ring_changes, appended + 3) << "the two slots stored, the first marked";
}

TEST(Events, GateResetAndSetAgainBeforeTheAcknowledgementMarksNothing) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    // A whole "Clear Events" between the report and its answer.
    r.before_answer = [&] {
        r.Dispatch_Gate.Reset_Event();
        r.ring->Slot[0] = {};
        r.Dispatch_Gate.Set();
    };
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.ring->Slot[0].Status, 0) << "the cleared slot stays empty";
    EXPECT_EQ(r.File_Status(0), Status_New) << "no status byte is written";
}

TEST(Events, RingFileGoneBeforeTheMarkKeepsTheEventForLater) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Append("1234", "1130");
    r.Pass(); // stored while the link is down
    const uint64_t stored = r.ring_changes;
    std::filesystem::remove(r.ring_path);
    r.Out_Link_State = Link_Open;
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Open_Error_No_File});
    EXPECT_EQ(r.pauses, (Pauses{50ms, 2000ms, 50ms}));
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored);
    EXPECT_EQ(r.ring_changes, stored);
}

TEST(Events, FailedStatusWriteCountsAsReportedForThisRun) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.Pass(); // stored while the link is down
    const uint64_t stored = r.ring_changes;
    // The ring file is mapped for the marks: a full disk fails the mark's write there.
    Set_Data_File_Seam([&r](const std::string& path, File_Call call, uint64_t, size_t) {
        return path == r.ring_path && call == File_Call::Write ? ENOSPC : 0;
    });
    r.Out_Link_State = Link_Open;
    r.Pass();
    Set_Data_File_Seam({});
    EXPECT_EQ(r.sent.size(), 1u) << "nothing more is sent in that step";
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].text, "Disk write error.  Error: 28. No space left on device");
    EXPECT_EQ(r.ring->Slot[0].Status, 7);
    EXPECT_EQ(r.ring_changes, stored + 1) << "the event list shows it reported";
    EXPECT_EQ(r.pauses, (Pauses{50ms, 2000ms, 50ms}));
}

// ---- supervision reports

TEST(Ping, TroubleAndRestoreAreReportedOnceEach) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Object(0, "56CD", "2", "3", Ping_Lost | Ping_Report_Due);
    r.Object(1, "77AA", "2", "3", Ping_Report_Due);
    r.Object(2, "8888", "2", "3", Ping_Lost); // lost and already reported
    r.Append("1234", "1130");
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{"5023 1856CDE35001000\x14", "5023 1877AAR35001000\x14",
                                        Report("1234", "E130")}));
    EXPECT_EQ(r.objects->Record[0].Ping_State, Ping_Lost);
    EXPECT_EQ(r.objects->Record[1].Ping_State, 0);
    EXPECT_EQ(r.objects->Record[2].Ping_State, Ping_Lost);
    r.Pass();
    EXPECT_EQ(r.sent.size(), 3u);

    r.objects->Record[0].Ping_State = Ping_Report_Due; // the receiver restored it
    r.Pass();
    EXPECT_EQ(r.Lines().back(), "5023 1856CDR35001000\x14");
    EXPECT_EQ(r.objects->Record[0].Ping_State, 0);
}

TEST(Ping, NoAnswerDropsTheLinkAndSkipsTheEventReports) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Object(0, "56CD", "2", "3", Ping_Lost | Ping_Report_Due);
    r.Append("1234", "1130");
    r.script = {Silence()};
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Ping_No_Ack});
    EXPECT_EQ(r.Out_Link_State, Link_Open);
    EXPECT_EQ(r.objects->Record[0].Ping_State, Ping_Lost | Ping_Report_Due);
}

TEST(Ping, NegativeAnswerPausesAndTheEventReportsFollow) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Object(0, "56CD", "2", "3", Ping_Report_Due);
    r.Object(1, "77AA", "2", "3", Ping_Report_Due);
    r.Append("1234", "1130");
    r.script = {Nak()};
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{"5023 1856CDR35001000\x14", Report("1234", "E130")}));
    EXPECT_EQ(r.log, std::vector<Log_Entry>{Ping_Nak});
    EXPECT_EQ(r.pauses, (Pauses{2000ms, 50ms}));
    EXPECT_EQ(r.objects->Record[0].Ping_State, Ping_Report_Due);
}

TEST(Ping, NoConnectionSkipsTheEventReports) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Object(0, "56CD", "2", "3", Ping_Report_Due);
    r.Append("1234", "1130");
    r.script = {No_Connection()};
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.Out_Link_State, 0u);
}

TEST(Ping, RestoreArrivingDuringTheTroubleReportIsNotLost) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    Object_Record& o = r.Object(0, "56CD", "2", "3", Ping_Lost | Ping_Report_Due);
    int sends = 0;
    r.before_answer = [&] {
        if (sends++ == 0) o.Ping_State = Ping_Report_Due; // the receiver restores it meanwhile
    };
    r.Pass();
    r.Pass();
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{"5023 1856CDE35001000\x14", "5023 1856CDR35001000\x14"}));
    EXPECT_EQ(o.Ping_State, 0);
}

// The receiver's side of one object on a table whose file a restart reloads: an event from
// the panel, and a supervision time-out of a minute run out.
struct Supervised_Object {
    Temp_Folder folder;
    std::string path = folder.File("latevn.dat");
    std::mutex store_mutex;
    Object_Table& table;

    explicit Supervised_Object(Object_Table& objects) : table(objects) {
        EXPECT_EQ(Load_Object_Table(path, table), "");
        Event();
        Set_Ping_Timeout(table, 0, 1, path, store_mutex);
    }
    void Event() {
        Event_Record event = Contact_ID_Event("4711", "1130", "001");
        Put_Text(event.Receiver_Number, "2");
        Put_Text(event.Line_Number, "3");
        event.Time_Received = 1700000000;
        const Object_Slot slot = Find_Object(table, event.Account_Number, event.Time_Received);
        Touch_Object(table, slot.Index, slot.Is_New, event, false, path, store_mutex);
    }
    void Time_Out() {
        for (int tick = 0; tick < 60; ++tick)
            Ping_Tick(table, path, store_mutex);
    }
    void Restart() { EXPECT_EQ(Load_Object_Table(path, table), ""); }
};

TEST(Ping, ALossOrARestoreDueIsStillReportedAfterARestart) {
    struct Case {
        const char* name;
        std::function<void(Supervised_Object&, Dispatcher_Rig&)> change;
        std::vector<std::string> lines_after_restart;
    };
    const std::vector<Case> cases{
        {"loss", [](Supervised_Object& o, Dispatcher_Rig&) { o.Time_Out(); },
         {"5023 184711E35001000\x14"}},
        {"restore after the loss was reported",
         [](Supervised_Object& o, Dispatcher_Rig& r) {
             o.Time_Out();
             r.Pass();
             o.Event();
         },
         {"5023 184711R35001000\x14"}},
        // The restore came before the loss was reported: both, in that order, were never
        // reported; the object is not lost, and that is what the report says.
        {"restore before the loss was reported",
         [](Supervised_Object& o, Dispatcher_Rig&) {
             o.Time_Out();
             o.Event();
         },
         {"5023 184711R35001000\x14"}},
    };
    for (const Case& c : cases) {
        Dispatcher_Rig r;
        r.settings.Test_Heartbeat_Period = 0;
        r.Out_Link_State = Link_Open;
        Supervised_Object object(*r.objects);
        c.change(object, r);
        const size_t before = r.sent.size();
        object.Restart();
        r.Pass();
        const std::vector<std::string> lines = r.Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()),
                  c.lines_after_restart)
            << c.name;
        EXPECT_EQ(Ping_State_Of(r.objects->Record[0]) & Ping_Report_Due, 0) << c.name;
    }
}

TEST(Ping, NothingIsSentOnAnUnconfirmedLink) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Object(0, "56CD", "2", "3", Ping_Report_Due);
    r.script = {Silence()};
    r.Pass();
    EXPECT_EQ(r.Lines(), std::vector<std::string>{Heartbeat});
    EXPECT_EQ(r.objects->Record[0].Ping_State, Ping_Report_Due);
}

// ---- the gate and the end of the thread

TEST(Gate, ResetDuringAPingReportStopsBeforeTheNextObject) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Object(0, "56CD", "2", "3", Ping_Report_Due);
    r.Object(1, "77AA", "2", "3", Ping_Report_Due);
    r.Append("1234", "1130");
    r.Pass(); // stores and reports everything; the gate stays set
    r.objects->Record[0].Ping_State = Ping_Report_Due;
    r.objects->Record[1].Ping_State = Ping_Report_Due;
    r.sent.clear();
    r.before_answer = [&] { r.Dispatch_Gate.Reset_Event(); };
    r.Pass();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.objects->Record[0].Ping_State, 0) << "the answer to a line already sent is taken";
    EXPECT_EQ(r.objects->Record[1].Ping_State, Ping_Report_Due);
}

TEST(Gate, PassParkedOnTheGateEndsOnTerminate) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Dispatch_Gate.Reset_Event();
    std::thread worker([&] { r.dispatcher->Execute(); });
    r.terminate = true;
    worker.join();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(r.pauses.empty());
}

TEST(Gate, PassParkedOnTheGateResumesWhenItIsSet) {
    Dispatcher_Rig r;
    r.Out_Link_State = Link_Open;
    r.Dispatch_Gate.Reset_Event();
    platform::Event passed{platform::Event::Reset::Manual, false};
    r.after_pause = [&] { passed.Set(); };
    std::thread worker([&] { r.Pass(); });
    EXPECT_FALSE(passed.Wait(20ms)) << "no pass while the gate is reset";
    r.Dispatch_Gate.Set();
    worker.join();
    EXPECT_TRUE(passed.Is_Set());
    EXPECT_EQ(r.Lines(), std::vector<std::string>{Heartbeat});
}

TEST(Execute, RunsPassesUntilTerminate) {
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    int passes = 0;
    r.after_pause = [&] {
        if (++passes == 3) r.terminate = true;
    };
    r.Append("1234", "1130");
    r.dispatcher->Execute();
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.pauses, (Pauses{50ms, 50ms, 50ms}));
}

TEST(Execute, ShutdownWakesAnAnswerWaitWithoutAnError) {
    // Shutdown resets the gate and sets Out_Answer_Event: the awaited line ends as if a byte
    // 0 arrived, which is no answer to act on, and the pass stops at the gate.
    Dispatcher_Rig r(std::chrono::milliseconds{60000});
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.script = {Silence()};
    r.before_answer = [&] {
        r.Dispatch_Gate.Reset_Event();
        r.Out_Answer_Event.Set();
        r.terminate = true;
    };
    r.dispatcher->Execute();
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.data_log, std::vector<uint8_t>{0});
    EXPECT_EQ(r.ring->Slot[0].Status, Status_New | Status_Stored);
}

} // namespace

TEST(Settings, EachPassUsesOneCopyTakenAtItsStart) {
    // The window thread publishes a new copy while the line is on its way: the pass goes on
    // with the copy it took, the next pass takes the new one.
    Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    r.Append("1234", "1131");
    r.before_answer = [&] { r.settings.Report_Format = Report_Format_MLR2000; };
    r.Pass();
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{Report("1234", "E130"), Report("1234", "E131")}))
        << "one format within the pass";
    r.Append("1234", "1132");
    r.Pass();
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_NE(r.sent[2].line, Report("1234", "E132")) << "the next pass takes the new copy";
}
