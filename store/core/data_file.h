#pragma once
// Access to the fixed-size data files: loading an image at start-up, and the write-only
// handle through which records and status bytes reach the file at their own offsets.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Which file operation failed, for the caller's log line.
enum class File_Step : uint8_t { None, Open, Seek, Write };

struct File_Error {
    File_Step Step = File_Step::None;
    int Error = 0; // errno of the failed step

    bool Failed() const { return Step != File_Step::None; }
};

// Fills the image with zeros, then: a missing file is created (mode 0600) holding the zero
// image; a file that cannot be opened for reading and writing is left alone; a file of exactly
// the image's size is read into it; any other file is re-created holding the zero image.
// Returns "" or, for a re-created file,
// "File <path> size (<actual>-><expected>) error, new file created.".
std::string Load_Data_File(const std::string& path, std::span<std::byte> image);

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
    void Close();

  private:
    int fd_ = -1;
};
