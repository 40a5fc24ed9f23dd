#pragma once
// This process's file size limit (RLIMIT_FSIZE) lowered for the object's life, with SIGXFSZ
// ignored as the program ignores it: a write past the limit then fails with EFBIG, as a full
// disk fails it, instead of ending the test. Both are put back when the object goes.
#include <sys/resource.h>

#include <csignal>

class File_Size_Limit {
  public:
    explicit File_Size_Limit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_limit_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~File_Size_Limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    File_Size_Limit(const File_Size_Limit&) = delete;
    File_Size_Limit& operator=(const File_Size_Limit&) = delete;

  private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
};
