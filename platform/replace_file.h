#pragma once
// Writing a whole file so that a crash or a failed write never leaves it half-written.
#include <cstddef>
#include <span>
#include <string>
#include <sys/types.h>

namespace platform {

// Writes the bytes to a new file in the same folder (created with mode), flushes it to disk,
// renames it over path and flushes the folder. On any failure the new file is removed and the
// old file at path stays as it was. Returns 0 or the errno of the failed step.
int Replace_File(const std::string& path, std::span<const std::byte> bytes, mode_t mode);

} // namespace platform
