#include "app/core/window_log_queue.h"

bool Window_Log_Queue::Add(Window_Log_Entry entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool was_empty = entries_.empty();
    if (lines_ >= capacity_) {
        ++dropped_;
        return false;
    }
    if (dropped_ != 0) {
        entries_.push_back({{}, false, {}, false, dropped_});
        dropped_ = 0;
    }
    entries_.push_back(std::move(entry));
    ++lines_;
    return was_empty;
}

std::vector<Window_Log_Entry> Window_Log_Queue::Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Window_Log_Entry> taken;
    taken.swap(entries_);
    if (dropped_ != 0) taken.push_back({{}, false, {}, false, dropped_});
    dropped_ = 0;
    lines_ = 0;
    return taken;
}

std::string Dropped_Lines_Text(size_t count) {
    return std::to_string(count) + " log lines were not shown here; the log file has them all.";
}
