/*
 * Checks the order in which Shutdown and Stop_Workers stop a program's parts and worker threads.
 * Each part's callbacks only append a line to calls, and two Test_Worker threads play the workers.
 * The expected order is: the timers of each part in turn, then the sockets, then the workers asked
 * to stop newest first, then the serial port release. The ring is freed and the port released only
 * once every worker has ended.
 */
#include "program/lifecycle.h"

#include <QThread>
#include <atomic>

#include "app/core/log_text.h"
#include "tests/support/shell_fixture.h"

namespace {

// A worker that runs until asked to stop and then, like the dispatcher, makes one
// synchronous call into the window thread; unless it is held, then it ignores the request.
class Test_Worker : public QThread {
  public:
    explicit Test_Worker(QString name) : name_(std::move(name)) {}
    std::atomic<bool> Held{false};

  protected:
    // Loops until interruption is requested. While Held is set it keeps looping even after that,
    // which is how a worker that never ends is modelled. The log line at the end is its last call.
    void run() override {
        while (!isInterruptionRequested() || Held)
            QThread::usleep(200);
        Log_Line(name_ + " ending");
    }

  private:
    QString name_;
};

struct Lifecycle_Test : Shell_Fixture {
    std::vector<std::string> calls;
    // Both workers are started in SetUp and must have ended in TearDown before these members are
    // destroyed.
    Test_Worker serial{"serial"};
    Test_Worker dispatcher{"dispatcher"};
    Program_Parts parts;

    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        state.Ring = std::make_unique<Event_Ring>();
        // Each part's fourth callable is recorded when its timers stop, the fifth when its sockets
        // close and the sixth when the serial port is released.
        parts.Parts.push_back(
            {"store", nullptr, nullptr, [this] { Record_Timers("store"); }, nullptr, nullptr});
        parts.Parts.push_back({"receiver", nullptr, nullptr, [this] { Record_Timers("receiver"); },
                               [this] { calls.push_back("receiver sockets"); }, nullptr});
        parts.Parts.push_back({"automation", nullptr, nullptr,
                               [this] { Record_Timers("automation"); },
                               [this] { calls.push_back("automation sockets"); },
                               [this] { calls.push_back("serial port released"); }});
        Add_Worker("serial", serial);
        Add_Worker("dispatcher", dispatcher);
        for (const Worker& worker : parts.Workers)
            worker.Start();
    }
    void TearDown() override {
        // Held is cleared first so that a worker a test has held can still end.
        serial.Held = dispatcher.Held = false;
        for (QThread* thread :
             {static_cast<QThread*>(&serial), static_cast<QThread*>(&dispatcher)}) {
            thread->requestInterruption();
            // The worker's last call needs the window thread.
            Process_Events_Until([thread] { return thread->isFinished(); });
            // Aborts rather than let a QThread that is still running be destroyed.
            if (!thread->wait(10000)) std::abort();
        }
        Shell_Fixture::TearDown();
    }

    // Records the dispatch gate and answer event as they stand when each part's timers stop, which
    // shows what Shutdown has set or cleared by then.
    void Record_Timers(const std::string& part) {
        calls.push_back(part + " timers (gate " + (state.Dispatch_Gate.Is_Set() ? "set" : "clear") +
                        ", answer event " + (state.Out_Answer_Event.Is_Set() ? "set" : "clear") +
                        ")");
    }
    // Wraps the stop request so that each request is written to calls before the interruption is
    // asked for.
    void Add_Worker(const std::string& name, QThread& thread) {
        Worker worker = Thread_Worker(name, thread);
        worker.Request_Stop = [this, name, &thread] {
            calls.push_back("stop " + name);
            thread.requestInterruption();
        };
        parts.Workers.push_back(worker);
    }
    std::string Last_Log_Line() { return Read_Log_Lines(Log_File_Name).value().back(); }
};

} // namespace

TEST_F(Lifecycle_Test, ShutdownRunsInItsWrittenOrder) {
    ASSERT_TRUE(Shutdown(parts, state));
    // By the time the timers stop, the gate is clear and the answer event is set.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "store timers (gate clear, answer event set)",
                         "receiver timers (gate clear, answer event set)",
                         "automation timers (gate clear, answer event set)",
                         "receiver sockets",
                         "automation sockets",
                         "stop dispatcher",
                         "stop serial",
                         "serial port released",
                     }));
    EXPECT_EQ(state.Ring.get(), nullptr);
    const auto lines = Read_Log_Lines(Log_File_Name).value();
    // Exactly three log lines: each worker's last line, then "Program closed".
    ASSERT_EQ(lines.size(), 3u);
    // The workers' last calls into the window thread ran while shutdown waited for them.
    EXPECT_TRUE(lines[0].ends_with("  dispatcher ending"));
    EXPECT_TRUE(lines[1].ends_with("  serial ending"));
    EXPECT_TRUE(lines[2].ends_with("  Program closed"));
}

TEST_F(Lifecycle_Test, AWorkerThatDoesNotEndKeepsWhatItUses) {
    dispatcher.Held = true;
    // With only 50 ms to wait and the dispatcher held, Shutdown reports failure.
    EXPECT_FALSE(Shutdown(parts, state, std::chrono::milliseconds(50)));
    // A worker that has not ended might still use the ring and the serial port, so neither is let
    // go.
    EXPECT_NE(state.Ring.get(), nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "serial port released"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop serial"), 1)
        << "the next worker is still asked to stop";
    EXPECT_TRUE(Last_Log_Line().ends_with("  Program closed"));
}

TEST_F(Lifecycle_Test, StopWorkersWaitsForEachInTurn) {
    // The workers were added serial first, then dispatcher, and are stopped in the reverse order,
    // each waited for before the next.
    EXPECT_TRUE(Stop_Workers(parts.Workers, std::chrono::milliseconds(10000)));
    EXPECT_TRUE(serial.isFinished());
    EXPECT_TRUE(dispatcher.isFinished());
    EXPECT_EQ(calls, (std::vector<std::string>{"stop dispatcher", "stop serial"}));
}
