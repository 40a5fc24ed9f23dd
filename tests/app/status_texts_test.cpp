#include "app/core/status_texts.h"

#include <gtest/gtest.h>

TEST(Status_Texts_Test, ShortFormsOfTheStatusBarTexts) {
    const struct {
        const char* long_text;
        const char* short_text;
    } cases[] = {
        {"Receiver port closed.", "Port closed"},
        {"Receiver port is open.  Connections: 0", "Port open \u00b7 0 panels"},
        {"Receiver port is open.  Connections: 1", "Port open \u00b7 1 panel"},
        {"Receiver port is open.  Connections: 10000", "Port open \u00b7 10000 panels"},
        {"Receiver port is open (TCP and UDP).  Connections: 3",
         "Port open (TCP+UDP) \u00b7 3 panels"},
        {"Automation software: connected (2).", "Automation: 2 connected"},
        {"Automation software server: connected.", "Automation: connected"},
        {"Automation software server: not connected.", "Automation: not connected"},
        {"Automation software port is open. Listenning...", "Automation: listening"},
        {"Automation software port closed.", "Automation: closed"},
        {"Automation software port /dev/ttyS0 is open.", "Automation: /dev/ttyS0 open"},
        {"Event store full: panels are not acknowledged.", "Store full"},
        {"Event store cannot write: panels are not acknowledged.", "Store cannot write"},
        {"COM port error", "COM port error"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Short_Status_Text(c.long_text), c.short_text) << c.long_text;
}

TEST(Status_Texts_Test, StoreStateFromThePanelText) {
    EXPECT_EQ(Store_State_Of(""), Store_State::Durable);
    EXPECT_EQ(Store_State_Of("Event store full: panels are not acknowledged."), Store_State::Full);
    EXPECT_EQ(Store_State_Of("Event store cannot write: panels are not acknowledged."),
              Store_State::Failing);
    EXPECT_EQ(Store_Text(Store_State::Durable).Mark, Port_Mark::Up);
    EXPECT_EQ(Store_Text(Store_State::Full).Short, "Store: full");
    EXPECT_EQ(Store_Text(Store_State::Full).Mark, Port_Mark::Down);
    EXPECT_EQ(Store_Text(Store_State::Failing).Short, "Store: failing");
    EXPECT_EQ(Store_Text(Store_State::Failing).Mark, Port_Mark::Down);
}

TEST(Status_Texts_Test, StripFieldsAndTheirMarks) {
    Operator_Values v;
    EXPECT_EQ(Panels_Text(v).Short, "Panels: port closed");
    EXPECT_EQ(Panels_Text(v).Mark, Port_Mark::Off);
    EXPECT_EQ(Waiting_Text(v).Short, "Waiting: off");
    EXPECT_EQ(Waiting_Text(v).Mark, Port_Mark::Off);
    EXPECT_EQ(Link_Refused_Text(v).Mark, Port_Mark::Off);
    EXPECT_EQ(Forwarded_Text(v).Long, "Last event forwarded: none yet");
    EXPECT_EQ(Forwarded_Text(v).Mark, Port_Mark::Off);
    EXPECT_EQ(Answered_Text(v).Mark, Port_Mark::Off);
    EXPECT_EQ(Refused_Text(v).Mark, Port_Mark::Up);

    v.Port_Enabled = true;
    v.Panels = 10000;
    v.Answered_Minute = 99999;
    v.Output_On = true;
    v.Waiting = 12;
    v.Refused_Minute = 4;
    v.Bad_Frames_Minute = 2;
    v.Link_Refused_Minute = 1;
    v.Last_Forwarded = Local_Time{2026, 3, 4, 5, 6, 7, 800};
    EXPECT_EQ(Panels_Text(v).Long, "Panels connected: 10000");
    EXPECT_EQ(Panels_Text(v).Short, "Panels: 10000");
    EXPECT_EQ(Panels_Text(v).Mark, Port_Mark::Up);
    EXPECT_EQ(Answered_Text(v).Short, "Answered/min: 99999");
    EXPECT_EQ(Answered_Text(v).Mark, Port_Mark::Up);
    EXPECT_EQ(Waiting_Text(v).Short, "Waiting: 12");
    EXPECT_EQ(Waiting_Text(v).Mark, Port_Mark::Down) << "piling up while the link is down";
    v.Link_Up = true;
    EXPECT_EQ(Waiting_Text(v).Mark, Port_Mark::Up) << "on their way";
    EXPECT_EQ(Refused_Text(v).Short, "Refused/min: 4");
    EXPECT_EQ(Refused_Text(v).Mark, Port_Mark::Down);
    EXPECT_EQ(Bad_Frames_Text(v).Short, "Bad frames/min: 2");
    EXPECT_EQ(Bad_Frames_Text(v).Mark, Port_Mark::Down);
    EXPECT_EQ(Link_Refused_Text(v).Short, "Link refused/min: 1");
    EXPECT_EQ(Link_Refused_Text(v).Mark, Port_Mark::Down);
    EXPECT_EQ(Forwarded_Text(v).Long, "Last event forwarded: 2026-03-04 05:06:07");
    EXPECT_EQ(Forwarded_Text(v).Short, "Forwarded: 05:06:07");
    EXPECT_EQ(Forwarded_Text(v).Mark, Port_Mark::Up);
    EXPECT_EQ(Lost_Text(0).Long, "Lost objects: 0");
    EXPECT_EQ(Lost_Text(0).Mark, Port_Mark::Up);
    EXPECT_EQ(Lost_Text(10000).Short, "Lost: 10000");
    EXPECT_EQ(Lost_Text(3).Mark, Port_Mark::Down);
}
