// Monitoring_Thread runs the dispatcher on its own thread; every effect it has on windows is
// run on the window thread while it waits, and shutdown's contract ends it within its bound.
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QThread>
#include <algorithm>
#include <deque>
#include <fstream>
#include <mutex>

#include "automation/core/mlr2_format.h"
#include "automation/dispatcher_thread.h"
#include "link_fixture.h"
#include "store/core/event_ring.h"
#include "store/event_list_window.h"

namespace {

// Fixture that records each line the dispatcher sends, scripts the answer to each one, and checks
// which thread sends and beeps run on. SetUp builds the windows and shared state, Start launches
// the dispatcher, and TearDown stops any thread that is still running.
struct Monitoring_Thread_Test : Shell_Fixture {
    std::mutex mutex;
    std::vector<std::string> sent;
    std::deque<int> answers; // per line: a byte, or -1 for none; 0x06 when empty
    // Both flags start true and are ANDed on every call, so one call on the wrong thread leaves
    // them false for the rest of the test.
    bool sent_off_window_thread = true;
    bool beeps_on_window_thread = true;
    std::unique_ptr<Monitoring_Thread> thread;
    TForm_Events* events = nullptr;

    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        Make_Log_Windows();
        // The first hook returns false for every dialog. The second counts beeps and notes whether
        // each one ran on the application's main thread.
        Set_Dialog_Hooks({[](const Dialog_Text&) { return false; },
                          [this] {
                              ++beeps;
                              beeps_on_window_thread &= QThread::currentThread() ==
                                                        QCoreApplication::instance()->thread();
                          }});
        state.Ring = std::make_unique<Event_Ring>();
        state.Objects = std::make_unique<Object_Table>();
        // The zeroed ring is written to Ring_Path before the events window is built from that same
        // path.
        std::ofstream(state.Ring_Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(state.Ring.get()), sizeof(Event_Ring));
        events =
            new TForm_Events(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, state.Ring_Path,
                             state.Settings, state.Dispatch_Gate, state.Intake_Mutex, form.get());
        // Makes the events window top-level even though its parent is form, so show() displays it
        // as a separate window.
        events->setWindowFlag(Qt::Window);
        state.Settings.Mon_Port_Open = 1;
        state.Settings.Test_Heartbeat_Period = 30;
        state.Settings.Test_Rec_Nr = 1;
        // The settings are changed before Publish, so the published copy that the dispatcher reads
        // already holds the open port, the heartbeat period and the record number.
        state.Published.Publish(state.Settings);
        state.Out_Link_State.store(Link_Open);
    }

    void TearDown() override {
        if (thread) Stop();
        Shell_Fixture::TearDown();
    }

    void Start() {
        thread = std::make_unique<Monitoring_Thread>(
            state, Window_Thread_Hooks([this](std::string_view line, bool) {
                int answer = MLR2_Ack;
                {
                    std::lock_guard lock(mutex);
                    sent.emplace_back(line);
                    // Compares against the dispatcher's own thread object, so a send run on the
                    // window thread clears the flag.
                    sent_off_window_thread &= QThread::currentThread() == thread.get();
                    if (!answers.empty()) {
                        answer = answers.front();
                        answers.pop_front();
                    }
                }
                // The answer is handed over after the lock is released, so the dispatcher never
                // waits on this mutex while it takes the answer.
                if (answer >= 0) {
                    state.Out_Answer.store(uint8_t(answer));
                    state.Out_Answer_Event.Set();
                }
                return Send_Result::Sent;
            }));
        thread->start();
    }

    bool Stop() { return Stop_Dispatcher_Thread(state, thread); }

    // Locks because the dispatcher thread appends to sent while the test thread reads its size.
    size_t Sent_Count() {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    bool Logged(const QString& text) const {
        return form->RichEdit_Log->toPlainText().contains(text);
    }

    QString Event_Count_Panel() const {
        return events->findChild<QLabel*>(QStringLiteral("StatusBar1_Panel0"))->text();
    }

    // Appends one record with a fixed receiver, line, account, group and zone plus the given
    // qualifier event, and returns the ring slot that Append_Event reports.
    uint32_t Append(const char* qualifier_event) {
        Event_Record record{};
        Put_Text(record.Receiver_Number, "1");
        Put_Text(record.Line_Number, "1");
        Put_Text(record.Account_Number, "1234");
        Put_Text(record.Qualifier_Event, qualifier_event);
        Put_Text(record.Group_Partition, "01");
        Put_Text(record.Zone_User, "015");
        return *Append_Event(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, record, true);
    }
};

} // namespace

TEST_F(Monitoring_Thread_Test, ReportsAnEventWithEveryEffectOnTheWindowThread) {
    events->show();
    Form_Log_Test->show();
    ASSERT_EQ(Event_Count_Panel(), "Events received: 0");
    // The event is in the ring before the dispatcher starts, so it is found on the dispatcher's
    // first pass.
    const uint32_t slot = Append("1130");
    Start();
    // Process_Events_Until keeps the window thread's event loop running. That is what lets the
    // dispatcher's effects on windows run while the test waits.
    ASSERT_TRUE(Process_Events_Until([&] {
        return Event_Status(state.Ring->Slot[slot]) ==
               (Status_New | Status_Stored | Status_Reported);
    }));
    EXPECT_TRUE(Process_Events_Until(
        [&] { return Logged("Connection with automation software established."); }));
    EXPECT_TRUE(Process_Events_Until([&] { return Event_Count_Panel() == "Events received: 1"; }))
        << "the event list follows the ring's changes";
    EXPECT_TRUE(Process_Events_Until([&] {
        // Two answer lines are expected: one default answer for each of the two sent lines.
        return Form_Log_Test->Memo_Log_Test->toPlainText().count("  RX: 6") == 2;
    })) << Form_Log_Test->Memo_Log_Test->toPlainText().toStdString();
    ASSERT_TRUE(Stop());
    // sent is read without the lock, which holds only because Stop has already returned true.
    EXPECT_EQ(sent,
              (std::vector<std::string>{"101000           @    \x14", "5011 181234E13001015\x14"}));
    EXPECT_TRUE(sent_off_window_thread);
    EXPECT_EQ(beeps, 0);
}

TEST_F(Monitoring_Thread_Test, ErrorsAreRedLinesWithABeep) {
    // Only the first line gets a NAK. Later lines fall back to the default answer.
    answers = {MLR2_Nak};
    Start();
    ASSERT_TRUE(Process_Events_Until(
        [&] { return Logged("Link error (heartbeat): negative ACK from automation software."); }));
    EXPECT_TRUE(Process_Events_Until([&] { return beeps == 1; }));
    EXPECT_TRUE(beeps_on_window_thread);
    ASSERT_TRUE(Stop());
    const QTextBlock line = form->RichEdit_Log->document()->firstBlock();
    EXPECT_TRUE(line.text().contains("negative ACK"));
    EXPECT_EQ(line.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    EXPECT_EQ(Form_Log_Test->Memo_Log_Test->toPlainText(), "") << "the data log was hidden";
}

TEST_F(Monitoring_Thread_Test, ShutdownEndsAThreadThatWaitsForAnAnswer) {
    // Leaves the first line unanswered, so the dispatcher is blocked waiting for an answer when
    // Stop is called.
    answers = {-1};
    Start();
    ASSERT_TRUE(Process_Events_Until([&] { return Sent_Count() == 1; }));
    EXPECT_TRUE(Stop()) << "woken at once, ended within the 5000 ms";
    EXPECT_FALSE(Logged("Link error")) << "the wake-up is no missing answer";
}

TEST_F(Monitoring_Thread_Test, ThreadParkedOnAResetGateEndsOnRequest) {
    // With the gate reset before Start, the dispatcher parks without sending anything, and Stop
    // must still end it.
    state.Dispatch_Gate.Reset_Event();
    Start();
    EXPECT_TRUE(Stop());
    EXPECT_EQ(Sent_Count(), 0u);
}
