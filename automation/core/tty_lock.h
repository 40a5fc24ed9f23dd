#pragma once
// Exclusive use of a terminal device among the programs on this machine: a terminal that
// another program has marked exclusive (TIOCEXCL) or that another open of ours holds (flock)
// is busy.
#include <string>

// Opens path for reading and writing, non-blocking, without making it the controlling
// terminal, and takes its exclusive lock. Returns the descriptor, or -errno (-EBUSY when the
// device is held).
int Open_Tty_Exclusive(const std::string& path);

// Clears the terminal's exclusive mark and closes the descriptor, which drops the lock.
// Returns 0, or the errno of close().
int Release_Tty(int fd);
