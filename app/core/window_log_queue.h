#pragma once
// The log lines on their way to the window thread: any thread adds, the window thread takes
// them in batches. The queue is bounded so that a busy or stalled window never slows the
// thread that logs; a line that finds it full is dropped from the window (its file has it) and
// counted, and the count comes out as one notice in the place of the lines it stands for.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct Window_Log_Entry {
    std::string Line;   // as written to the log file
    bool Red = false;   // an error line
    std::string File;   // the log file it went to
    bool Written = false;
    size_t Dropped = 0; // not 0: a notice that this many lines were not queued
};

class Window_Log_Queue {
  public:
    explicit Window_Log_Queue(size_t capacity) : capacity_(capacity) {}

    // Returns true when the queue was empty before: the window thread is to be asked to take.
    bool Add(Window_Log_Entry entry);
    // Everything queued, oldest first, with a closing notice for lines dropped since the last
    // one queued.
    std::vector<Window_Log_Entry> Take();

  private:
    std::mutex mutex_;
    const size_t capacity_;
    std::vector<Window_Log_Entry> entries_;
    size_t lines_ = 0; // entries_ less its notices
    size_t dropped_ = 0;
};

// The window's text of a drop notice.
std::string Dropped_Lines_Text(size_t count);
