// The log's queue to the window thread: lines come out in the order they went in; a full queue
// drops lines and says how many in their place; threads that log at once lose nothing but
// what the notices count.
#include "app/core/window_log_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test line carries the same file path, so OrderAndTheAskToTake can check that Take hands
// back the fields unchanged and not only the text.
Window_Log_Entry Line(const std::string& text) {
    return {text, false, "/d/tavrel_2026_12.log", true, 0};
}

// The entries as texts, a notice as "[dropped N]".
std::vector<std::string> Texts(const std::vector<Window_Log_Entry>& entries) {
    // A nonzero Dropped marks a notice that stands where lines were lost; its Line is not
    // compared, only the count it carries.
    std::vector<std::string> texts;
    for (const Window_Log_Entry& entry : entries)
        texts.push_back(entry.Dropped != 0 ? "[dropped " + std::to_string(entry.Dropped) + "]"
                                           : entry.Line);
    return texts;
}

} // namespace

// Add's result says whether the window thread must be asked to take: true only for the first line
// after the queue was last emptied, false while a take is already pending.
TEST(Window_Log_Queue, OrderAndTheAskToTake) {
    Window_Log_Queue queue(10);
    EXPECT_TRUE(queue.Add(Line("a"))) << "the first line asks the window thread to take";
    EXPECT_FALSE(queue.Add(Line("b"))) << "already asked";
    Window_Log_Entry red = Line("c");
    red.Red = true;
    EXPECT_FALSE(queue.Add(red));
    const std::vector<Window_Log_Entry> taken = queue.Take();
    EXPECT_EQ(Texts(taken), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(taken[2].Red);
    EXPECT_EQ(taken[0].File, "/d/tavrel_2026_12.log");
    // Take empties the queue, so a second call right after has nothing, and the next Add asks
    // again.
    EXPECT_TRUE(queue.Take().empty());
    EXPECT_TRUE(queue.Add(Line("d"))) << "asks again once taken";
}

// With room for 3, adding 1 to 5 keeps 1, 2 and 3, and the two that found no room become one
// notice at the end. In the second case 4 is dropped before the take; then 5, 6 and 7 fit and 8
// and 9 are dropped, so the last take counts 2 and does not carry the drop from before the take.
TEST(Window_Log_Queue, OverflowIsCountedWhereTheLinesWent) {
    const struct {
        const char* name;
        std::vector<std::string> steps; // a line to add, or "take"
        std::vector<std::string> last_take;
    } cases[] = {
        {"dropped at the end", {"1", "2", "3", "4", "5"}, {"1", "2", "3", "[dropped 2]"}},
        {"room again before the take",
         {"1", "2", "3", "4", "take", "5", "6", "7", "8", "9"},
         {"5", "6", "7", "[dropped 2]"}},
    };
    for (const auto& c : cases) {
        // The capacity counts lines only: the last take above holds four entries, three lines and
        // the notice after them.
        Window_Log_Queue queue(3);
        std::vector<Window_Log_Entry> taken;
        for (const std::string& step : c.steps)
            if (step == "take")
                taken = queue.Take();
            else
                queue.Add(Line(step));
        EXPECT_EQ(Texts(queue.Take()), c.last_take) << c.name;
    }
}

TEST(Window_Log_Queue, NoticeText) {
    EXPECT_EQ(Dropped_Lines_Text(2), "2 log lines were not shown here; the log file has them all.");
}

// Four writers put 80000 lines through a queue of 500 while this thread takes, so drops are
// expected; the test checks only that every line is either shown or counted in a notice.
TEST(Window_Log_Queue, ThreadsLoseNothingButWhatIsCounted) {
    constexpr int Threads = 4;
    constexpr int Lines_Each = 20000;
    Window_Log_Queue queue(500);
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&queue, &finished, t] {
            for (int i = 0; i < Lines_Each; ++i)
                queue.Add(Line(std::to_string(t) + " " + std::to_string(i)));
            ++finished;
        });
    size_t shown = 0;
    size_t dropped = 0;
    std::vector<int> last(Threads, -1);
    const auto take = [&] {
        for (const Window_Log_Entry& entry : queue.Take()) {
            if (entry.Dropped != 0) {
                dropped += entry.Dropped;
                continue;
            }
            ++shown;
            // stoi stops at the space, so it reads the thread number; the text after the space is
            // the line's index within that thread.
            const int thread = std::stoi(entry.Line);
            const int index = std::stoi(entry.Line.substr(entry.Line.find(' ') + 1));
            // Lines may be missing between two shown ones, so the index must only rise, not rise
            // by one.
            EXPECT_GT(index, last[size_t(thread)]) << "each thread's lines in their order";
            last[size_t(thread)] = index;
        }
    };
    // Taking while the writers run keeps the queue draining, and finished tells when all four have
    // added their last line.
    while (finished.load() < Threads)
        take();
    for (std::thread& writer : writers)
        writer.join();
    // After the joins, one more take collects what was added after the loop's last pass.
    take();
    EXPECT_EQ(shown + dropped, size_t(Threads) * Lines_Each);
}
