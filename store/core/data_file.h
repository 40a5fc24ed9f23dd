#pragma once
// Access to the fixed-size data files: loading an image at start-up, and the write-only
// handle through which records and status bytes reach the file at their own offsets, and are
// flushed to stable storage before an event is acknowledged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// Which file operation failed, for the caller's log line.
enum class File_Step : uint8_t { None, Open, Seek, Write, Flush };

struct File_Error {
    File_Step Step = File_Step::None;
    int Error = 0; // errno of the failed step

    bool Failed() const { return Step != File_Step::None; }
    bool operator==(const File_Error&) const = default;
};

// Fills the image with zeros, then: a missing file is created (mode 0600) holding the zero
// image; a file that cannot be opened for reading and writing is read if it can be, and left
// alone; a file of exactly the image's size is read into it. Any other file is never emptied:
// it is renamed aside (<path>.bad-YYYYMMDD-HHMMSS, local time) and a new one holding the zero
// image takes its place. Returns "" or the line that says what was set aside, or that it could
// not be (the file is then left as it is, and Data_File_Write_Problem names it).
std::string Load_Data_File(const std::string& path, std::span<std::byte> image);

// Renames the file to a name beside it that nothing holds (<path>.bad-YYYYMMDD-HHMMSS, local
// time, with -2, -3... after it when needed), which it returns in aside. 0 or the errno.
int Set_Data_File_Aside(const std::string& path, std::string& aside);

// Whether the data file can take the writes of a running receiver: it opens for reading and
// writing and has the image's size. "" or the line that names the file and the reason.
std::string Data_File_Write_Problem(const std::string& path, size_t size);

// The one place where a test sees, and may fail, the writes and flushes of every Data_File:
// called before each with the file's path, what is about to happen and where; a non-zero errno
// returned makes the call fail with it as the system would. The program sets none; a test sets
// it before the threads that write start and clears it after they end.
enum class File_Call : uint8_t { Write, Flush };
using Data_File_Seam =
    std::function<int(const std::string& path, File_Call call, uint64_t offset, size_t size)>;
void Set_Data_File_Seam(Data_File_Seam seam);

// An existing data file opened write-only (no creation, no truncation); closed on destruction.
class Data_File {
  public:
    Data_File() = default;
    Data_File(Data_File&& other) noexcept;
    Data_File& operator=(Data_File&& other) noexcept;
    Data_File(const Data_File&) = delete;
    Data_File& operator=(const Data_File&) = delete;
    ~Data_File();

    File_Error Open_Write(const std::string& path); // closes a file already open first
    bool Is_Open() const { return fd_ >= 0; }
    // Writes all the bytes at the offset (positioned writes: the file position is not used).
    File_Error Write_At(uint64_t offset, std::span<const std::byte> bytes);
    // Puts every byte written so far through any handle of the file on stable storage
    // (fdatasync): what a power cut must not take away.
    File_Error Flush();
    void Close();

  private:
    int fd_ = -1;
    std::string path_;
};
