/*
 * Drives the status strip made by Status_Part with counters set by hand. The fixture builds the
 * form, gives the state an event ring and creates the part. Each test then fills the receiver,
 * dispatcher and state values and calls Start_Timers, whose first reading happens at once. It then
 * reads the texts of the strip's labels.
 */
#include "program/status_part.h"

#include <chrono>

#include "automation/core/dispatcher.h"
#include "receiver/core/receiver_counters.h"
#include "store/core/event_ring.h"
#include "tests/support/shell_fixture.h"

namespace {

struct Status_Part_Test : Shell_Fixture {
    Receiver_Counters receiver;
    Dispatcher_Counters automation;
    // The part is built over these two counter objects. The tests change them before Start_Timers,
    // and the first reading sees those values.
    Program_Part part = Status_Part(receiver, automation);

    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        // The ring is set before Create, so the part finds one in the state.
        state.Ring = std::make_unique<Event_Ring>();
        part.Create(*form, state);
    }
    void TearDown() override {
        // Timers are stopped before the fixture tears down the form they update.
        part.Stop_Timers();
        Shell_Fixture::TearDown();
    }
};

} // namespace

TEST_F(Status_Part_Test, TheStripShowsWhatTheReceiverAndTheDispatcherCounted) {
    state.Settings.DC9_Port_Enable = 1;
    state.Settings.Mon_Port_Open = 1;
    receiver.Open_Connections = 3;
    receiver.Frames[Answer_ACK] = 4;
    receiver.Frames[Answer_Star_ACK] = 1;
    receiver.Frames[Answer_NAK] = 1;
    receiver.Frames[Answer_DUH] = 1;
    receiver.Frames[Answer_None] = 9; // not answered: neither answered nor refused
    receiver.Connections_Closed[size_t(Close_Reason::Slots_Full)] = 2;
    receiver.Connections_Closed[size_t(Close_Reason::Idle)] = 5;
    state.Out_Connections_Refused = 6;
    const auto forwarded = std::chrono::system_clock::now();
    automation.Last_Report_ACK_Unix_Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(forwarded.time_since_epoch())
            .count();

    part.Start_Timers(); // the first reading at once
    EXPECT_EQ(form->Status_Panels->text(), "Panels connected: 3");
    // 7 = ACK 4 + *ACK 1 + NAK 1 + DUH 1. The 9 unanswered frames are left out.
    EXPECT_EQ(form->Status_Answered->text(), "Frames answered in the last minute: 7");
    // 2 = NAK 1 + DUH 1.
    EXPECT_EQ(form->Status_Bad_Frames->Short_Text(), "Bad frames/min: 2");
    // 2 = the Slots_Full closes. The 5 idle closes are not counted as refused.
    EXPECT_EQ(form->Status_Refused->Short_Text(), "Refused/min: 2");
    // The link-refused count comes from the state's Out_Connections_Refused.
    EXPECT_EQ(form->Status_Link_Refused->Short_Text(), "Link refused/min: 6");
    EXPECT_EQ(form->Status_Waiting->text(), "Events waiting for the automation software: 0");
    Operator_Values values;
    values.Last_Forwarded = Local_Time_Of(forwarded);
    // The same instant is formatted by Forwarded_Text, so the label must match its long form
    // exactly.
    EXPECT_EQ(form->Status_Forwarded->text().toStdString(), Forwarded_Text(values).Long);
}

// With the output port closed, the waiting and link-refused labels read "off". With no last ACK
// time set, the forwarded label reads "none yet".
TEST_F(Status_Part_Test, OutputOffAndNothingForwardedYet) {
    state.Settings.Mon_Port_Open = 0;
    part.Start_Timers();
    EXPECT_EQ(form->Status_Waiting->Short_Text(), "Waiting: off");
    EXPECT_EQ(form->Status_Forwarded->Short_Text(), "Forwarded: none yet");
    EXPECT_EQ(form->Status_Link_Refused->Short_Text(), "Link refused: off");
}
