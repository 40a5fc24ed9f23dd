#pragma once
// Writing whole files: every byte of a write, and a file replaced so that a crash or a failed
// write never leaves it half-written.
#include <cstddef>
#include <span>
#include <string>
#include <sys/types.h>

namespace platform {

// Writes every byte at the file position, resuming after interruptions and short writes.
// Returns 0 or the errno (EIO when nothing could be written).
int Write_All(int fd, std::span<const std::byte> bytes);

// Writes the bytes to a new file in the same folder (created with mode), flushes it to disk,
// renames it over path and flushes the folder. On any failure the new file is removed and the
// old file at path stays as it was. Returns 0 or the errno of the failed step.
int Replace_File(const std::string& path, std::span<const std::byte> bytes, mode_t mode);

} // namespace platform
