#pragma once
// The number of files a process may hold open: a receiver port with thousands of panel
// connections needs more than the usual soft limit of 1024.
#include <cstdint>

namespace platform {

// Raises the soft limit of open files to the hard limit; returns the soft limit in force.
uint64_t Raise_Open_File_Limit();

} // namespace platform
