#pragma once
// The settings as the threads other than the window thread see them: a copy of the live
// record, replaced as a whole after each change, so that a reader never meets a record half
// changed.
#include <atomic>
#include <memory>

#include "records/settings_record.h"

class Published_Settings {
  public:
    // Any thread: the copy last published (all defaults before the first).
    std::shared_ptr<const Settings_Record> Current() const { return copy_.load(); }
    // Window thread: publishes a copy of the live record (after loading it and after every
    // change).
    void Publish(const Settings_Record& settings) {
        copy_.store(std::make_shared<const Settings_Record>(settings));
    }

  private:
    std::atomic<std::shared_ptr<const Settings_Record>> copy_{
        std::make_shared<const Settings_Record>()};
};
