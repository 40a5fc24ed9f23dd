#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using platform::Event;

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(Event::Reset::Manual, false);
    EXPECT_FALSE(e.Wait(0ms));
    e.Set();
    EXPECT_TRUE(e.Wait(0ms));
    EXPECT_TRUE(e.Wait(0ms));
    e.Reset_Event();
    EXPECT_FALSE(e.Is_Set());
}

TEST(Event, AutomaticResetIsConsumedByOneWait) {
    Event e(Event::Reset::Automatic, false);
    e.Set();
    EXPECT_TRUE(e.Wait(0ms));
    EXPECT_FALSE(e.Wait(0ms));
}

TEST(Event, WaitWakesWhenAnotherThreadSets) {
    Event e(Event::Reset::Manual, false);
    std::thread t([&] { e.Set(); });
    EXPECT_TRUE(e.Wait(5000ms));
    t.join();
}

TEST(Event, ResetsCountEveryResetEvenWhenSetAgain) {
    Event e(Event::Reset::Manual, true);
    EXPECT_EQ(e.Resets(), 0u);
    e.Reset_Event();
    e.Set();
    EXPECT_EQ(e.Resets(), 1u) << "reset and set again: the count still shows it";
    e.Reset_Event();
    e.Reset_Event();
    EXPECT_EQ(e.Resets(), 3u);
}
