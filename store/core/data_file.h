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
// not be (the file is then left as it is, and Data_File_Write_Problem names it). The pages the
// load brought into the page cache are dropped again (see Data_File::Map_Each_Page).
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

// An existing data file opened for writing (no creation, no truncation); closed on destruction.
// Opened with Open_Write, each write is a positioned write(2). Opened with Open_Mapped, the
// file is mapped into memory (MAP_SHARED) and a write is a copy into the mapping: no system
// call, and the bytes are in the page cache as soon as they are copied, so a process killed
// after it survives with them; the flush puts them on stable storage. The page cache is one
// for the mapping and positioned writes through other handles, so both kinds see each other's
// bytes and one flush covers both.
//
// A flush write-protects every page written through the mapping since the last one, and the
// next copy into such a page faults: on a virtual machine each costs a flush of the page tables
// on every processor the program runs on, which grows many times over when the host is busy.
// Bytes that a flush follows at once (an event awaiting its acknowledgement) therefore
// go through write(2) even into a mapped file (Through::System_Call); the mapping is for bytes
// that wait for the kernel's own write-back.
enum class Through : uint8_t { Mapping, System_Call };

class Data_File {
  public:
    Data_File() = default;
    Data_File(Data_File&& other) noexcept;
    Data_File& operator=(Data_File&& other) noexcept;
    Data_File(const Data_File&) = delete;
    Data_File& operator=(const Data_File&) = delete;
    ~Data_File();

    File_Error Open_Write(const std::string& path); // closes a file already open first
    // Opens and maps the whole file, which must be a regular file of exactly size bytes: any
    // other is not opened (Open step, EINVAL), nor is one that cannot be mapped (Open step,
    // its errno). Closes a file already open first. Only the running receiver's own data
    // files are mapped: nothing of the program shortens them while they are open (a wrong
    // size is set aside at start-up, a clear rewrites in place), which a write into a mapping
    // past the file's end would need to fault. On a file system where an overwrite may
    // allocate (copy-on-write), the file is opened for positioned writes instead.
    File_Error Open_Mapped(const std::string& path, size_t size);
    // For a mapping kept open and flushed often: the file's clean pages that nothing maps leave
    // the page cache, and the whole mapping is filled a page at a time, so that a write there
    // (either way) dirties its own page and not a large folio that something else brought in.
    // Costs a fraction of a millisecond: once per open, not per step. Nothing on a file not
    // mapped.
    void Map_Each_Page();
    bool Is_Open() const { return fd_ >= 0; }
    // Writes all the bytes at the offset (positioned writes: the file position is not used);
    // into a file opened with Open_Mapped only within its size (else Seek step, EINVAL), and
    // there as a copy into the mapping unless through says otherwise, or a file size limit
    // refuses the positioned write (EFBIG).
    File_Error Write_At(uint64_t offset, std::span<const std::byte> bytes,
                        Through through = Through::Mapping);
    // Puts every byte written so far through any handle of the file on stable storage
    // (fdatasync): what a power cut must not take away.
    File_Error Flush();
    void Close();

  private:
    int fd_ = -1;
    std::string path_;
    size_t size_ = 0;          // a file opened with Open_Mapped: its size, which writes keep to
    std::byte* map_ = nullptr; // its mapping
};
