// The dispatcher's ring work against the window thread's, each at the moment where a slow disk
// or a preempted thread lets the other side in: "Clear Events" while a slot is stored or a
// report is marked, and the intake storing a newer Head while the dispatcher writes its own.
// The dispatcher runs on the test's thread through the rig; the window thread's work runs on a
// thread of its own, started from the ring seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/dispatcher_rig.h"
#include "tests/support/file_bytes.h"

using namespace std::chrono_literals;
using namespace rig;

namespace {

// How long the seam lets the window thread's work try to get through. The ring's lock holds
// it off until the dispatcher is done with the slot, so there the wait always runs out; the
// bound only has to let work that is not held off finish (a clear takes its 50 ms pause and
// one file write).
constexpr auto Hold_Bound = 500ms;

// The window thread's work, started at a moment inside a dispatcher step.
class Window_Thread {
  public:
    ~Window_Thread() { Join(); }

    // Starts the work; whether it finished while the dispatcher held the slot.
    bool Run_Within_Step(std::function<void()> work) {
        thread_ = std::thread([this, work = std::move(work)] {
            work();
            done_.Set();
        });
        return done_.Wait(Hold_Bound);
    }

    void Join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    platform::Event done_{platform::Event::Reset::Manual, false};
    std::thread thread_;
};

bool All_Zero(const std::vector<std::byte>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

bool Ring_Is_Empty(const Event_Ring& ring) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&ring);
    return All_Zero({bytes, bytes + sizeof ring});
}

struct Ring_Race : ::testing::Test {
    Dispatcher_Rig r;
    Window_Thread window;

    void SetUp() override {
        r.settings.Test_Heartbeat_Period = 0;
        r.Out_Link_State = Link_Open;
    }

    // "Clear Events" as the event list runs it.
    void Clear_Events_Now() {
        Clear_Events(*r.ring, r.Guard(), r.ring_path, r.Dispatch_Gate, [] {});
    }

    // One pass that runs the work on the window thread the first time a step reaches the
    // moment; whether the work finished within the step.
    bool Run_At(Ring_Moment moment, const std::function<void()>& work) {
        bool started = false;
        bool finished_inside = false;
        r.ring_seam = [&](Ring_Moment now, uint32_t) {
            if (now != moment || started) return;
            started = true;
            finished_inside = window.Run_Within_Step(work);
        };
        r.Pass();
        window.Join();
        r.ring_seam = nullptr;
        EXPECT_TRUE(started) << "the step never reached the moment";
        return finished_inside;
    }
};

} // namespace

TEST_F(Ring_Race, ClearWhileASlotIsStoredLeavesNothingToReport) {
    r.Append("1234", "1130");
    EXPECT_FALSE(Run_At(Ring_Moment::Slot_Written, [&] { Clear_Events_Now(); }))
        << "the clear waited until the slot was stored";
    r.Pass(); // the pass after the clear
    EXPECT_TRUE(r.sent.empty()) << "no empty event may be reported";
    EXPECT_TRUE(Ring_Is_Empty(*r.ring));
    EXPECT_TRUE(All_Zero(Read_Bytes<std::byte>(r.ring_path))) << "the cleared file stays clear";
}

TEST_F(Ring_Race, ClearWhileAReportIsMarkedLeavesTheRingAndFileClear) {
    r.Append("1234", "1130");
    EXPECT_FALSE(Run_At(Ring_Moment::Mark_Checked, [&] { Clear_Events_Now(); }))
        << "the clear waited until the report was marked";
    EXPECT_EQ(r.sent.size(), 1u);
    EXPECT_TRUE(Ring_Is_Empty(*r.ring));
    EXPECT_TRUE(All_Zero(Read_Bytes<std::byte>(r.ring_path)));
}

TEST_F(Ring_Race, HeadInTheFileNeverGoesBack) {
    r.Append("1234", "1130"); // slot 0, left for the store step
    Event_Record next{};
    Put_Text(next.Account_Number, "5678");
    Put_Text(next.Qualifier_Event, "1131");
    // The intake takes in the next event and stores it with its Head before acknowledging it.
    EXPECT_FALSE(Run_At(Ring_Moment::Head_Read, [&] {
        const auto slot = Append_Event(*r.ring, r.Guard(), next, true);
        ASSERT_TRUE(slot.has_value());
        ASSERT_FALSE(Store_Event(*r.ring, r.Guard(), *slot, r.ring_path).Failed());
    })) << "the intake waited until the dispatcher had written Head";
    EXPECT_EQ(r.ring->Head, 2u);
    uint32_t head_in_file = 0;
    const auto file = Read_Bytes<std::byte>(r.ring_path);
    std::memcpy(&head_in_file, file.data(), sizeof head_in_file);
    EXPECT_EQ(head_in_file, 2u) << "an older Head replaced the intake's";
}
