#pragma once
// The ring file's failures while they last, for the log and the status bar: each kind (the step
// and its errno) is told once, however many frames it fails, and the end of them once. One
// thread (the intake's).
#include <vector>

#include "store/core/data_file.h"

class Store_Faults {
  public:
    // A write or flush failed; true when it is the first of its kind since the store last wrote.
    bool Failed(const File_Error& error);
    // A frame was stored; true when that ends a run of failures.
    bool Wrote();
    bool Failing() const { return !seen_.empty(); }

  private:
    std::vector<File_Error> seen_;
};
