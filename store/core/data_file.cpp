#include "store/core/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

#include "platform/os_error.h"
#include "platform/replace_file.h"

namespace {

Data_File_Seam& Seam() {
    static Data_File_Seam seam;
    return seam;
}

// 0, or the errno the test's seam wants the call to fail with.
int Seam_Says(const std::string& path, File_Call call, uint64_t offset, size_t size) {
    const Data_File_Seam& seam = Seam();
    return seam ? seam(path, call, offset, size) : 0;
}

// Reads exactly the image's size; 0 or errno (EIO when the file ends early).
int Read_All(int fd, std::span<std::byte> image) {
    while (!image.empty()) {
        const ssize_t got = ::read(fd, image.data(), image.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return EIO;
        image = image.subspan(static_cast<size_t>(got));
    }
    return 0;
}

// Reads the file into the image when it has exactly the image's size; its size.
off_t Read_If_Right_Size(int fd, std::span<std::byte> image) {
    const off_t length = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    // A file that changes size under the read leaves no half-loaded image behind.
    if (length == static_cast<off_t>(image.size()) && Read_All(fd, image) != 0)
        std::fill(image.begin(), image.end(), std::byte{0});
    return length;
}

// A name beside the file that nothing holds yet: <path>.bad-YYYYMMDD-HHMMSS, with -2, -3...
// after it when the program was started twice in the same second.
std::string Aside_Name(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".bad-" + stamp;
    std::string name = base;
    struct stat info {};
    for (int n = 2; n < 1000 && ::lstat(name.c_str(), &info) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Whether a write into a mapping of the file can never fault: on these file systems
// overwriting a file's written blocks allocates nothing, so a full disk cannot refuse it. On
// others (copy-on-write ones allocate at every write, XFS for blocks shared with a copy), a
// refused allocation would come as a signal instead of an error: the file is written with
// positioned writes there.
bool Overwrites_In_Place(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// The page cache holds a file read or written whole in large folios on newer kernels, and a
// write through a mapping dirties its whole folio: each flush would write most of the file for
// a few records. Its clean pages that nothing maps leave the cache, to come back a page at a
// time through the mappings (MADV_RANDOM) and the positioned writes of single records.
void Drop_Cached_Pages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::string Load_Into_Image(const std::string& path, std::span<std::byte> image) {
    std::fill(image.begin(), image.end(), std::byte{0});
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        platform::Replace_File(path, image, 0600);
        return "";
    }
    // Not writable: its history is still shown; Data_File_Write_Problem says why it is not used.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const off_t length = regular ? Read_If_Right_Size(fd, image) : 0;
    ::close(fd);
    if (!regular || length == static_cast<off_t>(image.size())) return "";
    // Its bytes may be all that is left of the history: kept under another name.
    const std::string size_text =
        " size (" + std::to_string(length) + "->" + std::to_string(image.size()) + ") error";
    std::string aside;
    if (const int error = Set_Data_File_Aside(path, aside); error != 0)
        return "File " + path + size_text + ", it cannot be set aside (" +
               platform::Os_Error_Text(error) + ") and is left as it is.";
    const int created = platform::Replace_File(path, image, 0600);
    return "File " + path + size_text + ", set aside as " + aside +
           (created == 0 ? ", new file created."
                         : ", no new file: " + platform::Os_Error_Text(created) + ".");
}

} // namespace

std::string Load_Data_File(const std::string& path, std::span<std::byte> image) {
    std::string message = Load_Into_Image(path, image);
    Drop_Cached_Pages(path);
    return message;
}

int Set_Data_File_Aside(const std::string& path, std::string& aside) {
    aside = Aside_Name(path);
    return ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
}

std::string Data_File_Write_Problem(const std::string& path, size_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return "Data file " + path + " cannot be opened for reading and writing: " +
               platform::Os_Error_Text(errno) + ".";
    }
    struct stat info {};
    const int error = ::fstat(fd, &info) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) return "Data file " + path + ": " + platform::Os_Error_Text(error) + ".";
    if (!S_ISREG(info.st_mode)) return "Data file " + path + " is not a regular file.";
    if (info.st_size != static_cast<off_t>(size))
        return "Data file " + path + " has " + std::to_string(info.st_size) +
               " bytes instead of " + std::to_string(size) + ".";
    return "";
}

void Set_Data_File_Seam(Data_File_Seam seam) {
    Seam() = std::move(seam);
}

Data_File::Data_File(Data_File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      size_(std::exchange(other.size_, 0)), map_(std::exchange(other.map_, nullptr)) {}

Data_File& Data_File::operator=(Data_File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Data_File::~Data_File() {
    Close();
}

File_Error Data_File::Open_Write(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return {File_Step::Open, errno};
    path_ = path;
    return {};
}

File_Error Data_File::Open_Mapped(const std::string& path, size_t size) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return {File_Step::Open, errno};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return {File_Step::Open, error};
    }
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(size) || size == 0) {
        ::close(fd);
        return {File_Step::Open, EINVAL};
    }
    fd_ = fd;
    path_ = path;
    size_ = size;
    if (!Overwrites_In_Place(fd)) return {};
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        const int error = errno;
        Close();
        return {File_Step::Open, error};
    }
    // A page the mapping faults in that is not in the page cache comes alone, not with its
    // neighbours in a large folio (see Drop_Cached_Pages).
    ::madvise(map, size, MADV_RANDOM);
    map_ = static_cast<std::byte*>(map);
    return {};
}

void Data_File::Map_Each_Page() {
    if (map_ == nullptr) return;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    ::madvise(map_, size_, MADV_POPULATE_READ);
}

File_Error Data_File::Write_At(uint64_t offset, std::span<const std::byte> bytes, Through through) {
    if (fd_ < 0) return {File_Step::Open, EBADF};
    if (const int error = Seam_Says(path_, File_Call::Write, offset, bytes.size()); error != 0)
        return {File_Step::Write, error};
    if (size_ != 0 && (offset > size_ || bytes.size() > size_ - offset))
        return {File_Step::Seek, EINVAL};
    const auto copy = [&] {
        std::memcpy(map_ + offset, bytes.data(), bytes.size());
        return File_Error{};
    };
    if (map_ != nullptr && through == Through::Mapping) return copy();
    // One positioned write per call: the receiver stores every event before acknowledging it.
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            // A file size limit below the offset refuses a positioned write even within the
            // file; a copy into the mapped file's own pages is no growth, and no limit stops it.
            if (errno == EFBIG && map_ != nullptr) return copy();
            return {errno == EINVAL ? File_Step::Seek : File_Step::Write, errno};
        }
        if (written == 0) return {File_Step::Write, EIO};
        bytes = bytes.subspan(static_cast<size_t>(written));
        offset += static_cast<uint64_t>(written);
    }
    return {};
}

// fdatasync also writes the pages dirtied through the mapping: their first write after each
// write-back marks them dirty in the page cache.
File_Error Data_File::Flush() {
    if (fd_ < 0) return {File_Step::Open, EBADF};
    if (const int error = Seam_Says(path_, File_Call::Flush, 0, 0); error != 0)
        return {File_Step::Flush, error};
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) return {File_Step::Flush, errno};
    }
    return {};
}

void Data_File::Close() {
    if (map_ != nullptr) ::munmap(map_, size_);
    map_ = nullptr;
    size_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
