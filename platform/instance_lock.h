#pragma once
// The single-instance guard: an exclusive flock on a lock file named after the instance,
// held for the life of the process and released by the kernel if the process dies.
#include <string>

namespace platform {

// "$XDG_RUNTIME_DIR/Morvel.exe.lock" when the runtime folder is given (an absolute path),
// else "<temp folder>/Morvel.exe.<uid>.lock" so that users sharing the temp folder do not
// lock each other out. A null or empty argument counts as not given.
std::string Instance_Lock_Path(const char* runtime_dir, const char* temp_dir, unsigned uid);

// The lock path for this process's environment.
std::string Instance_Lock_Path();

class Instance_Lock {
  public:
    enum class Result { Acquired, Held_Elsewhere, Failed };

    Instance_Lock() = default;
    Instance_Lock(const Instance_Lock&) = delete;
    Instance_Lock& operator=(const Instance_Lock&) = delete;
    ~Instance_Lock();

    // Creates the lock file if needed and tries to lock it without waiting. On Failed,
    // Error() holds the system's text.
    Result Acquire(const std::string& path);
    const std::string& Error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

} // namespace platform
