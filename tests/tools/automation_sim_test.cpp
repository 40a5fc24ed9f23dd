// automation-sim's parts without a link: reading lines back, answer plans, the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "automation/core/mlr2_format.h"
#include "tests/support/record_text.h"
#include "tools/automation-sim/answer_plan.h"
#include "tools/automation-sim/mlr2_parse.h"
#include "tools/automation-sim/sim_options.h"
#include "tools/automation-sim/sim_output.h"

namespace {

// A line exactly as the receiver formats it, without its 0x14.
std::string Formatted(const char* receiver, const char* line, const char* account, const char* qe,
                      const char* group, const char* zone, uint8_t report_format) {
    Event_Record r{};
    Put_Text(r.Receiver_Number, receiver);
    Put_Text(r.Line_Number, line);
    Put_Text(r.Account_Number, account);
    Put_Text(r.Qualifier_Event, qe);
    Put_Text(r.Group_Partition, group);
    Put_Text(r.Zone_User, zone);
    MLR2_Line buffer;
    std::string_view sent = Format_MLR2_Report(buffer, r, report_format);
    return std::string(sent.substr(0, sent.size() - 1));
}

// A SIA event's line exactly as the receiver formats it, without its 0x14.
std::string SIA_Formatted(const char* function_code, std::string_view area, std::string_view zone,
                          uint8_t report_format) {
    Event_Record r{};
    Put_Text(r.Receiver_Number, "1");
    Put_Text(r.Line_Number, "1");
    Put_Text(r.Account_Number, "FEDCBA9876543210");
    Put_Text(r.Qualifier_Event, function_code);
    r.Event_Format = Event_Format_SIA;
    std::memcpy(r.SIA_Area, area.data(), std::min(area.size(), sizeof r.SIA_Area));
    std::memcpy(r.SIA_Zone, zone.data(), std::min(zone.size(), sizeof r.SIA_Zone));
    MLR2_Line buffer;
    std::string_view sent = Format_MLR2_Report(buffer, r, report_format);
    return std::string(sent.substr(0, sent.size() - 1));
}

struct SIA_Case {
    const char* name;
    std::string text;
    const char* layout;
    const char* line;
    char function;
    const char* area;
    const char* code;
    const char* zone;
};

const SIA_Case SIA_Cases[] = {
    {"dg", SIA_Formatted("NBA", "1", "15", 0), "MLR2-DG", "1", 'N', "1", "BA", "15"},
    {"mlr2000", SIA_Formatted("NBA", "1", "15", 1), "MLR2000", "001", 'N', "1", "BA", "15"},
    {"old_without_area_or_zone", SIA_Formatted("OOP", "", "", 0), "MLR2-DG", "1", 'O', "", "OP",
     ""},
    {"full_fields", SIA_Formatted("NFA", "001", "0015", 1), "MLR2000", "001", 'N', "001", "FA",
     "0015"},
};

class SIA_Round_Trip : public ::testing::TestWithParam<SIA_Case> {};

TEST_P(SIA_Round_Trip, ReadsBackWhatTheReceiverWrote) {
    const SIA_Case& c = GetParam();
    MLR2_Message m = Parse_MLR2_Line(c.text, Layout_Hint::Auto);
    ASSERT_EQ(m.kind, MLR2_Message::Kind::SIA) << c.text;
    ASSERT_TRUE(m.fields_known);
    EXPECT_EQ(m.layout, c.layout);
    EXPECT_EQ(m.receiver, "01");
    EXPECT_EQ(m.line, c.line);
    EXPECT_EQ(m.account, "FEDCBA9876543210");
    EXPECT_EQ(m.function, c.function);
    EXPECT_EQ(m.area, c.area);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.zone, c.zone);
}

INSTANTIATE_TEST_SUITE_P(Lines, SIA_Round_Trip, ::testing::ValuesIn(SIA_Cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(Parse, SiaDataOfMoreThanOneEventIsKeptWhole) {
    MLR2_Message m = Parse_MLR2_Line("S011[#1234|NBA1/BA2]", Layout_Hint::Auto);
    EXPECT_EQ(m.kind, MLR2_Message::Kind::SIA);
    EXPECT_FALSE(m.fields_known);
    EXPECT_EQ(m.sia_data, "NBA1/BA2");
}

TEST(Parse, SiaDataLikeButNotAContactIdBlockStaysSia) {
    for (const char* data : {"113 01 015", "1130 01 0 15", "1130-01 015", "113X 01 015"}) {
        const MLR2_Message m =
            Parse_MLR2_Line(std::string("S011[#12345|") + data + "]", Layout_Hint::Auto);
        EXPECT_EQ(m.kind, MLR2_Message::Kind::SIA) << data;
        EXPECT_EQ(m.sia_data, data);
    }
}

TEST(Parse, SiaLinesOutOfShapeAreUnknown) {
    for (const char* text : {"S011[#1234NBA1]", "S01[#1234|NBA1]", "S011[#1234|NBA1",
                             "Sab1[#1234|NBA1]", "S0111234|NBA1]"})
        EXPECT_EQ(Parse_MLR2_Line(text, Layout_Hint::Auto).kind, MLR2_Message::Kind::Unknown)
            << text;
}

struct Round_Trip_Case {
    const char* name;
    std::string text;
    const char* layout;
    const char* receiver;
    const char* line;
    const char* account;
    char qualifier;
    const char* event;
    const char* group;
    const char* zone;
};

const Round_Trip_Case Round_Trips[] = {
    {"dg", Formatted("1", "1", "12AB", "1350", "01", "015", 0), "MLR2-DG", "01", "1", "12AB", 'E',
     "350", "01", "015"},
    {"mlr2000", Formatted("1", "1", "12AB", "1350", "01", "015", 1), "MLR2000", "01", "001", "12AB",
     'E', "350", "01", "015"},
    {"restore", Formatted("2", "3", "56CD", "3350", "01", "000", 0), "MLR2-DG", "02", "3", "56CD",
     'R', "350", "01", "000"},
    {"present", Formatted("9", "7", "0042", "6130", "12", "999", 1), "MLR2000", "09", "007", "0042",
     'P', "130", "12", "999"},
    {"digit_qualifier", Formatted("1", "1", "12AB", "2130", "01", "001", 0), "MLR2-DG", "01", "1",
     "12AB", '2', "130", "01", "001"},
    // Longer accounts come whole in the SIA line, read back as reports all the same.
    {"long_account_whole", Formatted("1", "1", "12345678", "1130", "01", "001", 0), "MLR2-DG",
     "01", "1", "12345678", 'E', "130", "01", "001"},
    {"long_account_restore_2000", Formatted("2", "3", "12345", "3350", "01", "000", 1), "MLR2000",
     "02", "003", "12345", 'R', "350", "01", "000"},
    {"long_account_fields_as_stored", Formatted("1", "1", "FEDCBA9876543210", "6130", "1", "7", 0),
     "MLR2-DG", "01", "1", "FEDCBA9876543210", 'P', "130", "1", "7"},
    {"short_account", Formatted("1", "1", "AB", "1130", "01", "001", 0), "MLR2-DG", "01", "1", "AB",
     'E', "130", "01", "001"},
    {"account_ending_in_E", Formatted("1", "1", "12AE", "1130", "01", "001", 0), "MLR2-DG", "01",
     "1", "12AE", 'E', "130", "01", "001"},
};

class Parse_Round_Trip : public ::testing::TestWithParam<Round_Trip_Case> {};

TEST_P(Parse_Round_Trip, ReadsBackWhatTheReceiverWrote) {
    const Round_Trip_Case& c = GetParam();
    MLR2_Message m = Parse_MLR2_Line(c.text, Layout_Hint::Auto);
    ASSERT_EQ(m.kind, MLR2_Message::Kind::Report) << c.text;
    ASSERT_TRUE(m.fields_known);
    EXPECT_EQ(m.layout, c.layout);
    EXPECT_EQ(m.receiver, c.receiver);
    EXPECT_EQ(m.line, c.line);
    EXPECT_EQ(m.account, c.account);
    EXPECT_EQ(m.qualifier, c.qualifier);
    EXPECT_EQ(m.event, c.event);
    EXPECT_EQ(m.group, c.group);
    EXPECT_EQ(m.zone, c.zone);
}

INSTANTIATE_TEST_SUITE_P(Lines, Parse_Round_Trip, ::testing::ValuesIn(Round_Trips),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(Parse, HeartbeatsWithTheirReceiverAsSent) {
    for (int8_t receiver : {int8_t{1}, int8_t{127}, int8_t{-56}, int8_t{0}}) {
        MLR2_Line buffer;
        std::string_view sent = Format_MLR2_Heartbeat(buffer, receiver);
        MLR2_Message m = Parse_MLR2_Line(sent.substr(0, sent.size() - 1), Layout_Hint::Auto);
        EXPECT_EQ(m.kind, MLR2_Message::Kind::Heartbeat);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%.2d", receiver);
        EXPECT_EQ(m.receiver, expected);
    }
}

TEST(Parse, LayoutHintSplitsAmbiguousDigits) {
    std::string text = "501234 181234E13001001"; // five digits: 01 + 234
    EXPECT_EQ(Parse_MLR2_Line(text, Layout_Hint::Auto).layout, "MLR2000");
    MLR2_Message dg = Parse_MLR2_Line(text, Layout_Hint::MLR2_DG);
    EXPECT_EQ(dg.layout, "MLR2-DG");
    EXPECT_EQ(dg.line, "234");
}

TEST(Parse, UnusualWidthsKeepTheBodyWhole) {
    MLR2_Message m =
        Parse_MLR2_Line(Formatted("1", "1", "1234", "1130", "1", "7", 0), Layout_Hint::Auto);
    EXPECT_EQ(m.kind, MLR2_Message::Kind::Report);
    EXPECT_FALSE(m.fields_known);
    EXPECT_EQ(m.body, "1234E13017");
}

TEST(Parse, AnythingElseIsUnknown) {
    for (const char* text : {"", "hello", "5 18", "5ab1 181234E13001001", "1x000           @    ",
                             "101000           @   ", "10000           @    "})
        EXPECT_EQ(Parse_MLR2_Line(text, Layout_Hint::Auto).kind, MLR2_Message::Kind::Unknown)
            << text;
}

TEST(Splitter, CutsAtEveryTerminatorAcrossReads) {
    MLR2_Line_Splitter s;
    EXPECT_EQ(s.Feed("abc\x14"
                     "de"),
              std::vector<std::string>{"abc"});
    EXPECT_TRUE(s.Has_Partial());
    EXPECT_EQ(s.Feed("f\x14\x14"), (std::vector<std::string>{"def", ""}));
    EXPECT_FALSE(s.Has_Partial());
}

struct Plan_Case {
    const char* text;
    std::vector<std::string> cycle; // answer names over two rounds' worth of lines
};

const Plan_Case Plans[] = {
    {"ack", {"ack", "ack"}},
    {"nak", {"nak", "nak"}},
    {"none", {"none", "none"}},
    {"0x41", {"0x41", "0x41"}},
    {"0X06", {"ack"}},
    {"mix:ack,nak,none", {"ack", "nak", "none", "ack", "nak"}},
    {"nak,ack", {"nak", "ack", "nak"}},
    {"mix:late,nak", {"late", "nak", "late"}},
};

TEST(Answer_Plans, CycleThroughTheirSteps) {
    for (const Plan_Case& c : Plans) {
        std::optional<Answer_Plan> plan = Answer_Plan::Parse(c.text);
        ASSERT_TRUE(plan) << c.text;
        for (const std::string& expected : c.cycle)
            EXPECT_EQ(Answer_Name(plan->Next()), expected) << c.text;
    }
}

TEST(Answer_Plans, RejectWhatTheyCannotAnswer) {
    for (const char* text :
         {"", "maybe", "ack,,nak", "mix:", "0x4", "0x4G", "0x123", "ack,", "late:", "lat"})
        EXPECT_FALSE(Answer_Plan::Parse(text)) << text;
}

struct Options_Case {
    std::vector<std::string> args;
    bool valid;
};

const Options_Case Option_Cases[] = {
    {{"--listen", "0"}, true},
    {{"--listen", "9999", "--bind", "0.0.0.0", "--machine", "--count", "5"}, true},
    {{"--connect", "127.0.0.1:9999", "--answer", "mix:ack,nak", "--heartbeat-answer", "ack"}, true},
    {{"--serial", "/dev/pts/3", "--baud", "115200", "--layout", "2000", "--delay", "100"}, true},
    {{"--listen", "0", "--timeout", "5"}, true},
    {{"--listen", "0", "--machine", "--times"}, true},
    {{}, false},
    {{"--listen", "0", "--connect", "127.0.0.1:1"}, false},
    {{"--listen", "65536"}, false},
    {{"--listen"}, false},
    {{"--connect", "127.0.0.1"}, false},
    {{"--connect", "127.0.0.1:0"}, false},
    {{"--serial", "/dev/ttyS0", "--baud", "12345"}, false},
    {{"--listen", "0", "--count", "0"}, false},
    {{"--listen", "0", "--timeout", "0"}, false},
    {{"--listen", "0", "--layout", "dg2"}, false},
    {{"--listen", "0", "--answer", "yes"}, false},
    {{"--listen", "0", "--verbose"}, false},
};

TEST(Options, AcceptWellFormedCommandLinesOnly) {
    for (const Options_Case& c : Option_Cases) {
        Sim_Options_Result r = Parse_Sim_Options(c.args);
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.options.has_value(), c.valid) << joined << r.error;
        EXPECT_EQ(r.error.empty(), c.valid) << joined;
    }
}

TEST(Options, ValuesLandInTheirFields) {
    Sim_Options o = *Parse_Sim_Options({"--connect", "localhost:7000", "--count", "3", "--machine",
                                        "--heartbeat-answer", "nak", "--answer", "none"})
                         .options;
    EXPECT_EQ(o.link, Sim_Options::Link::Connect);
    EXPECT_EQ(o.host, "localhost");
    EXPECT_EQ(o.port, 7000);
    EXPECT_EQ(o.count, 3u);
    EXPECT_TRUE(o.machine);
    EXPECT_EQ(Answer_Name(o.heartbeat_answer->Next()), "nak");
    EXPECT_EQ(Answer_Name(o.answer.Next()), "none");
}

TEST(Output, MachineLinesHoldNoSpacesInValues) {
    std::string text = Formatted("1", "1", "12AB", "1350", "01", "015", 0);
    std::string line = Describe_Line(7, Parse_MLR2_Line(text, Layout_Hint::Auto), text,
                                     Answer_Step{false, MLR2_Nak}, true);
    EXPECT_EQ(line,
              "line n=7 kind=report layout=MLR2-DG receiver=01 line=1 account=12AB qualifier=E "
              "event=350 group=01 zone=015 answer=nak raw=5011\\x201812ABE35001015");
}

TEST(Output, SiaLinesInBothForms) {
    const std::string text = "S011[#1234|Nri1BA15]";
    const MLR2_Message m = Parse_MLR2_Line(text, Layout_Hint::Auto);
    EXPECT_EQ(Describe_Line(3, m, text, Answer_Step{false, MLR2_Ack}, true),
              "line n=3 kind=sia layout=MLR2-DG receiver=01 line=1 account=1234 function=N area=1 "
              "code=BA zone=15 answer=ack raw=S011[#1234|Nri1BA15]");
    EXPECT_EQ(Describe_Line(3, m, text, Answer_Step{false, MLR2_Ack}, false),
              "#3 sia MLR2-DG  receiver 01  line 1  account 1234  function N  area 1  code BA  "
              "zone 15  -> ack   \"S011[#1234|Nri1BA15]\"");
    const std::string two = "S011[#1234|NBA1/BA2]";
    EXPECT_NE(Describe_Line(4, Parse_MLR2_Line(two, Layout_Hint::Auto), two,
                            Answer_Step{false, MLR2_Ack}, true)
                  .find("account=1234 data=NBA1/BA2 answer=ack"),
              std::string::npos);
}

TEST(Output, SummaryCountsKindsAndAnswers) {
    Sim_Tally t;
    t.Count(Parse_MLR2_Line("101000           @    ", Layout_Hint::Auto), {false, MLR2_Ack});
    t.Count(Parse_MLR2_Line("5011 1812ABE35001015", Layout_Hint::Auto), {true, 0});
    t.Count(Parse_MLR2_Line("junk", Layout_Hint::Auto), {false, 0x41});
    EXPECT_EQ(Describe_Summary(t, true),
              "summary lines=3 heartbeats=1 reports=1 unknown=1 ack=1 nak=0 none=1 other=1");
    t.Count(Parse_MLR2_Line("S011[#1234|Nri1BA15]", Layout_Hint::Auto), {false, MLR2_Nak});
    EXPECT_EQ(Describe_Summary(t, true),
              "summary lines=4 heartbeats=1 reports=2 unknown=1 ack=1 nak=1 none=1 other=1")
        << "SIA reports count among the reports";
}

} // namespace
