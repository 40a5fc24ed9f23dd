// Loading the ring file and the object file: missing, right-sized, wrong-sized and unreadable;
// the mapped write handle: which files it opens, its writes beside positioned ones, and its
// bytes surviving a killed process.
#include "store/core/event_ring.h"
#include "store/core/object_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/core/data_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace {

struct File_Kind {
    const char* Name;
    size_t Size;
    // A right-sized file content that loads back unchanged.
    std::vector<std::byte> (*Content)();
    // Loads the file into an image that held garbage before.
    std::string (*Load)(const std::string& path, std::vector<std::byte>& image);
};

std::vector<std::byte> Pattern(size_t size) {
    std::vector<std::byte> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = std::byte(static_cast<uint8_t>(i * 31 + 7));
    return bytes;
}

template <typename Image>
std::string Load_Into(const std::string& path, std::vector<std::byte>& image,
                      std::string (*load)(const std::string&, Image&)) {
    auto target = std::make_unique<Image>();
    std::memset(static_cast<void*>(target.get()), 0xEE, sizeof(Image));
    std::string message = load(path, *target);
    const auto* bytes = reinterpret_cast<const std::byte*>(target.get());
    image.assign(bytes, bytes + sizeof(Image));
    return message;
}

// A ring whose every record could have been written by the receiver: a known Status and a
// printing account, over the pattern's other bytes.
std::vector<std::byte> Possible_Ring() {
    auto bytes = Pattern(sizeof(Event_Ring));
    auto* ring = reinterpret_cast<Event_Ring*>(bytes.data());
    for (Event_Record& record : ring->Slot) {
        record.Status &= Status_New | Status_Stored | Status_Reported;
        for (char& c : record.Account_Number)
            c = char(0x21 + uint8_t(c) % 0x5E);
        record.Account_Number[uint8_t(record.Account_Number[0]) % 17] = 0;
    }
    return bytes;
}

const File_Kind Ring_File{"Ring", sizeof(Event_Ring), Possible_Ring,
                          [](const std::string& path, std::vector<std::byte>& image) {
                              return Load_Into<Event_Ring>(path, image, Load_Event_Ring);
                          }};

const File_Kind Object_File{"Objects", sizeof(Object_Table),
                            [] {
                                // Loading re-arms every countdown, so the stored ones already hold
                                // time-out * 60.
                                auto bytes = Pattern(sizeof(Object_Table));
                                auto* table = reinterpret_cast<Object_Table*>(bytes.data());
                                for (Object_Record& record : table->Record)
                                    record.Ping_Countdown = record.Ping_Timeout * 60u;
                                return bytes;
                            },
                            [](const std::string& path, std::vector<std::byte>& image) {
                                return Load_Into<Object_Table>(path, image, Load_Object_Table);
                            }};

enum class Setup { Missing, Right_Size, Empty, Thousand_Bytes, Directory };

struct Load_Case {
    const char* Name;
    Setup Before;
};

const Load_Case Load_Cases[] = {
    {"Missing", Setup::Missing},     {"RightSize", Setup::Right_Size},
    {"Empty", Setup::Empty},         {"ThousandBytes", Setup::Thousand_Bytes},
    {"Directory", Setup::Directory},
};

bool All_Zero(const std::vector<std::byte>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// The files set aside beside path (<path>.bad-YYYYMMDD-HHMMSS).
std::vector<std::string> Set_Aside(const std::string& path) {
    std::vector<std::string> found;
    const std::filesystem::path file(path);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = file.filename().string() + ".bad-";
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 15 &&
            name[prefix.size() + 8] == '-')
            found.push_back(entry.path().string());
    }
    return found;
}

class Load_Data_File_Test : public testing::TestWithParam<std::tuple<File_Kind, Load_Case>> {
  protected:
    Temp_Folder folder_;
};

TEST_P(Load_Data_File_Test, LoadsCreatesOrRecreates) {
    const auto& [kind, test_case] = GetParam();
    const std::string path = folder_.File("data.dat");
    const std::vector<std::byte> content = kind.Content();
    switch (test_case.Before) {
    case Setup::Missing:
        break;
    case Setup::Right_Size:
        Write_Bytes(path, content);
        break;
    case Setup::Empty:
        Write_Bytes(path, std::span<const std::byte>());
        break;
    case Setup::Thousand_Bytes:
        Write_Bytes(path, std::span(content).first(1000));
        break;
    case Setup::Directory:
        std::filesystem::create_directory(path);
        break;
    }

    std::vector<std::byte> image;
    const std::string message = kind.Load(path, image);
    ASSERT_EQ(image.size(), kind.Size);

    switch (test_case.Before) {
    case Setup::Missing: {
        EXPECT_EQ(message, "");
        EXPECT_TRUE(All_Zero(image));
        const auto file = Read_Bytes<std::byte>(path);
        EXPECT_EQ(file.size(), kind.Size);
        EXPECT_TRUE(All_Zero(file));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        break;
    }
    case Setup::Right_Size:
        EXPECT_EQ(message, "");
        EXPECT_TRUE(image == content);
        EXPECT_EQ(Data_File_Write_Problem(path, kind.Size), "");
        EXPECT_EQ(Data_File_Write_Problem(path, kind.Size + 1),
                  "Data file " + path + " has " + std::to_string(kind.Size) + " bytes instead of " +
                      std::to_string(kind.Size + 1) + ".");
        EXPECT_TRUE(Read_Bytes<std::byte>(path) == content);
        break;
    case Setup::Empty:
    case Setup::Thousand_Bytes: {
        // Never wiped: the file is set aside with its bytes, and a new one takes its place.
        const size_t before = test_case.Before == Setup::Empty ? 0 : 1000;
        const std::vector<std::string> aside = Set_Aside(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(message, "File " + path + " size (" + std::to_string(before) + "->" +
                               std::to_string(kind.Size) + ") error, set aside as " + aside[0] +
                               ", new file created.");
        EXPECT_TRUE(Read_Bytes<std::byte>(aside[0]) ==
                    std::vector<std::byte>(content.begin(), content.begin() + long(before)));
        EXPECT_TRUE(All_Zero(image));
        const auto file = Read_Bytes<std::byte>(path);
        EXPECT_EQ(file.size(), kind.Size);
        EXPECT_TRUE(All_Zero(file));
        EXPECT_EQ(Data_File_Write_Problem(path, kind.Size), "");
        break;
    }
    case Setup::Directory:
        EXPECT_EQ(message, "");
        EXPECT_TRUE(All_Zero(image));
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_EQ(Data_File_Write_Problem(path, kind.Size),
                  "Data file " + path + " cannot be opened for reading and writing: " +
                      "Is a directory.");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Load_Data_File_Test,
                         testing::Combine(testing::Values(Ring_File, Object_File),
                                          testing::ValuesIn(Load_Cases)),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param).Name) + "_" +
                                    std::get<1>(instance.param).Name;
                         });

// Records no writer of the ring stores are read as empty slots, counted in one line; the
// others load as they are, and the file is not changed.
TEST(Load_Event_Ring, ImpossibleRecordsAreReadAsEmptySlots) {
    struct Damage {
        uint32_t Slot;
        void (*Apply)(Event_Record& record);
    };
    const Damage damages[] = {
        {3, [](Event_Record& r) { r.Status = 0x08 | Status_New; }},
        {70, [](Event_Record& r) { r.Status = 0xFF; }},
        {512, [](Event_Record& r) { r.Account_Number[1] = '\x07'; }},
        {4095, [](Event_Record& r) { std::memset(r.Account_Number, 'A', 17); }}, // no end
    };
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    std::vector<std::byte> content = Possible_Ring();
    auto* written = reinterpret_cast<Event_Ring*>(content.data());
    for (const Damage& damage : damages) {
        written->Slot[damage.Slot].Status |= Status_New;
        damage.Apply(written->Slot[damage.Slot]);
    }
    Write_Bytes(path, content);

    auto ring = std::make_unique<Event_Ring>();
    EXPECT_EQ(Load_Event_Ring(path, *ring),
              "File " + path + ": 4 records with impossible fields are read as empty slots.");
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        const bool damaged = std::any_of(std::begin(damages), std::end(damages),
                                         [slot](const Damage& d) { return d.Slot == slot; });
        const Event_Record empty{};
        EXPECT_EQ(std::memcmp(&ring->Slot[slot], damaged ? &empty : &written->Slot[slot],
                              sizeof(Event_Record)),
                  0)
            << "slot " << slot;
    }
    EXPECT_TRUE(Read_Bytes<std::byte>(path) == content) << "the file is left as it is";
}

TEST(Load_Object_Table, ArmsEveryCountdownWithThirtyTwoBitArithmetic) {
    Temp_Folder folder;
    const std::string path = folder.File("latevn.dat");
    auto stored = std::make_unique<Object_Table>();
    struct Arming {
        uint32_t Timeout, Stored_Countdown, Armed;
    };
    const Arming cases[] = {
        {7, 5, 420}, {0, 99, 0}, {71582789, 1, 44}, // 71582789 * 60 = 2^32 + 44
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        stored->Record[i].Last_Event_Time = 1;
        stored->Record[i].Ping_Timeout = cases[i].Timeout;
        stored->Record[i].Ping_Countdown = cases[i].Stored_Countdown;
    }
    Write_Bytes(path, Bytes_Of(*stored));

    auto table = std::make_unique<Object_Table>();
    EXPECT_EQ(Load_Object_Table(path, *table), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->Record[i].Ping_Countdown, cases[i].Armed);
    }
}

// Only a regular file of exactly the mapped size is opened: a write into a mapping past the
// file's end would kill the program, and a file of another size is not the receiver's.
struct Mapped_Open_Case {
    const char* Name;
    int Size_Change; // the file's size against the mapped size
    bool Directory;
    bool Missing;
    File_Error Expected;
};

class Mapped_Open_Test : public testing::TestWithParam<Mapped_Open_Case> {};

TEST_P(Mapped_Open_Test, OpensOnlyARegularFileOfTheSize) {
    const Mapped_Open_Case& c = GetParam();
    constexpr size_t size = 3 * 4096 + 100;
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    const std::vector<std::byte> content = Pattern(size_t(int(size) + c.Size_Change));
    if (c.Directory)
        std::filesystem::create_directory(path);
    else if (!c.Missing)
        Write_Bytes(path, content);

    Data_File file;
    EXPECT_EQ(file.Open_Mapped(path, size), c.Expected);
    EXPECT_EQ(file.Is_Open(), !c.Expected.Failed());
    if (!c.Missing && !c.Directory) {
        EXPECT_TRUE(Read_Bytes<std::byte>(path) == content) << "opening changes no byte";
    }
    const std::byte byte{0x5A};
    const File_Error written = file.Write_At(size - 1, std::span(&byte, 1));
    EXPECT_EQ(written.Failed(), c.Expected.Failed());
    if (c.Expected.Failed()) {
        EXPECT_EQ(written, (File_Error{File_Step::Open, EBADF}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mapped_Open_Test,
    testing::Values(Mapped_Open_Case{"RightSize", 0, false, false, {}},
                    Mapped_Open_Case{"OneByteShort", -1, false, false, {File_Step::Open, EINVAL}},
                    Mapped_Open_Case{"OneByteLong", 1, false, false, {File_Step::Open, EINVAL}},
                    Mapped_Open_Case{"Empty", -(3 * 4096 + 100), false, false,
                                     {File_Step::Open, EINVAL}},
                    Mapped_Open_Case{"Directory", 0, true, false, {File_Step::Open, EISDIR}},
                    Mapped_Open_Case{"Missing", 0, false, true, {File_Step::Open, ENOENT}}),
    [](const auto& instance) { return std::string(instance.param.Name); });

// Writes through the mapping, positioned writes through the mapped handle itself and through
// another handle of the file land in the same bytes, whichever comes last; the file read back
// holds them all. A write that would pass the file's end writes nothing.
TEST(Data_File_Mapped, WritesMeetPositionedWritesInTheFile) {
    constexpr size_t size = 2 * 4096 + 80;
    Temp_Folder folder;
    const std::string path = folder.File("latevn.dat");
    std::vector<std::byte> expected(size);
    Write_Bytes(path, expected);
    Data_File mapped;
    Data_File positioned;
    ASSERT_FALSE(mapped.Open_Mapped(path, size).Failed());
    ASSERT_FALSE(positioned.Open_Write(path).Failed());

    const auto put = [&](Data_File& file, size_t offset, std::vector<std::byte> bytes,
                         Through through = Through::Mapping) {
        EXPECT_FALSE(file.Write_At(offset, bytes, through).Failed()) << offset;
        std::copy(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(offset));
    };
    put(mapped, 0, Pattern(4));                      // Head
    put(mapped, 4096 - 40, Pattern(80));             // across a page boundary
    put(positioned, 4096, std::vector<std::byte>(1, std::byte{7})); // a status byte over it
    put(mapped, size - 80, Pattern(80));             // the last record
    put(positioned, size - 80, Pattern(10));         // partly over it
    put(mapped, size - 75, std::vector<std::byte>(2, std::byte{0xAB}));
    put(mapped, 4096 - 20, Pattern(30), Through::System_Call); // over the copy across pages
    put(mapped, 4096 - 12, Pattern(4));                        // and the mapping over that
    put(mapped, 0, std::vector<std::byte>(4, std::byte{9}), Through::System_Call); // Head again
    EXPECT_TRUE(Read_Bytes<std::byte>(path) == expected);

    const std::vector<std::byte> past = Pattern(81);
    EXPECT_EQ(mapped.Write_At(size - 80, past), (File_Error{File_Step::Seek, EINVAL}));
    EXPECT_EQ(mapped.Write_At(size + 1, std::span(past.data(), 0)),
              (File_Error{File_Step::Seek, EINVAL}));
    EXPECT_EQ(mapped.Write_At(~uint64_t{0}, std::span(past.data(), 1)),
              (File_Error{File_Step::Seek, EINVAL}));
    EXPECT_EQ(mapped.Write_At(size - 80, past, Through::System_Call),
              (File_Error{File_Step::Seek, EINVAL}));
    EXPECT_FALSE(mapped.Flush().Failed());
    EXPECT_TRUE(Read_Bytes<std::byte>(path) == expected) << "the refused writes wrote nothing";

    // Moved, the handle keeps its mapping; the one moved from writes nothing.
    Data_File moved = std::move(mapped);
    put(moved, 8, Pattern(3));
    EXPECT_FALSE(mapped.Is_Open());
    EXPECT_EQ(mapped.Write_At(8, Pattern(3)).Step, File_Step::Open);
    EXPECT_TRUE(Read_Bytes<std::byte>(path) == expected);
}

// A file size limit below a record's offset refuses a positioned write there (EFBIG), even
// within the file; into a mapped file the record is copied into the mapping instead, so a
// limit below the ring's size refuses no event.
TEST(Data_File_Mapped, AFileSizeLimitBelowTheOffsetFallsBackToTheMapping) {
    constexpr size_t size = 3 * 4096;
    Temp_Folder folder;
    const std::string path = folder.File("latevn.dat");
    Write_Bytes(path, std::vector<std::byte>(size));
    Data_File mapped;
    Data_File positioned;
    ASSERT_FALSE(mapped.Open_Mapped(path, size).Failed());
    ASSERT_FALSE(positioned.Open_Write(path).Failed());
    const std::vector<std::byte> record = Pattern(80);
    constexpr uint64_t offset = 2 * 4096 + 8;

    File_Error refused;
    File_Error fell_back;
    {
        const File_Size_Limit limit(4096);
        refused = positioned.Write_At(offset, record);
        fell_back = mapped.Write_At(offset, record, Through::System_Call);
    }

    EXPECT_EQ(refused, (File_Error{File_Step::Write, EFBIG}));
    EXPECT_FALSE(fell_back.Failed());
    EXPECT_EQ(Region(Read_Bytes<std::byte>(path), offset, record.size()), record);
}

// The test's seam fails a mapped write or flush as it does a positioned one: the write leaves
// the file alone.
TEST(Data_File_Mapped, TheSeamFailsMappedWritesAndFlushes) {
    constexpr size_t size = 4096;
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    Write_Bytes(path, std::vector<std::byte>(size));
    Data_File file;
    ASSERT_FALSE(file.Open_Mapped(path, size).Failed());
    std::vector<std::pair<File_Call, uint64_t>> calls;
    Set_Data_File_Seam([&](const std::string& seen, File_Call call, uint64_t offset, size_t) {
        EXPECT_EQ(seen, path);
        calls.emplace_back(call, offset);
        return ENOSPC;
    });
    EXPECT_EQ(file.Write_At(100, Pattern(8)), (File_Error{File_Step::Write, ENOSPC}));
    EXPECT_EQ(file.Flush(), (File_Error{File_Step::Flush, ENOSPC}));
    Set_Data_File_Seam({});
    EXPECT_TRUE(Read_Bytes<std::byte>(path) == std::vector<std::byte>(size));
    EXPECT_EQ(calls, (std::vector<std::pair<File_Call, uint64_t>>{{File_Call::Write, 100},
                                                                  {File_Call::Flush, 0}}));
}

// A process killed right after copying into the mapping, with no flush, unmapping or close:
// its bytes are in the file, as an acknowledged event must be after a kill -9.
TEST(Data_File_Mapped, BytesCopiedBeforeAKillAreInTheFile) {
    constexpr size_t size = 4096 * 4;
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    Write_Bytes(path, std::vector<std::byte>(size));
    const std::vector<std::byte> record = Pattern(80);
    constexpr uint64_t offset = 4096 * 2 + 4;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Data_File file;
        if (!file.Open_Mapped(path, size).Failed() && !file.Write_At(offset, record).Failed())
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child wrote";
    const auto file = Read_Bytes<std::byte>(path);
    ASSERT_EQ(file.size(), size);
    EXPECT_EQ(Region(file, offset, record.size()), record);
    EXPECT_EQ(std::count(file.begin(), file.end(), std::byte{0}),
              std::ptrdiff_t(size - record.size()) +
                  std::count(record.begin(), record.end(), std::byte{0}));
}

// What the process has dirtied in the page cache so far, in bytes (-1 where the kernel does
// not count it): a page counts each time a write makes it dirty.
int64_t Bytes_Dirtied() {
    std::ifstream io("/proc/self/io");
    for (std::string name; io >> name;) {
        int64_t value = 0;
        io >> value;
        if (name == "write_bytes:") return value;
    }
    return -1;
}

// A record written into the mapped file, through the mapping or by system call, makes its own
// page dirty, not the block of pages the page cache may hold the file in after creating or
// loading it, or after a read of it whole: otherwise each flush before an answer writes most of
// the ring for a few records.
TEST(Data_File_Mapped, ARecordDirtiesOnlyItsOwnPage) {
    if (Bytes_Dirtied() < 0) GTEST_SKIP() << "the kernel counts no dirtied bytes";
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    auto image = std::make_unique<Event_Ring>();
    const auto read_whole = [&] {
        EXPECT_TRUE(Read_Bytes<std::byte>(path).size() == sizeof(Event_Ring));
    };
    const auto each_page = [](Data_File& file) { file.Map_Each_Page(); };
    const struct {
        const char* Name;
        std::function<void()> Before;          // after the load, before the mapping
        std::function<void(Data_File&)> After; // after the mapping
    } ways[] = {{"created", {}, {}}, {"loaded", {}, {}}, {"read whole", read_whole, each_page}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        EXPECT_EQ(Load_Event_Ring(path, *image), ""); // the first creates the file
        if (way.Before) way.Before();
        Data_File file;
        ASSERT_FALSE(file.Open_Mapped(path, sizeof(Event_Ring)).Failed());
        if (way.After) way.After(file);
        for (const Through through : {Through::Mapping, Through::System_Call}) {
            for (int round = 0; round < 2; ++round) {
                const int64_t before = Bytes_Dirtied();
                // An empty slot's bytes: the ring loads back without complaint.
                ASSERT_FALSE(
                    file.Write_At(40 * 4096 + 8, std::vector<std::byte>(80), through).Failed());
                EXPECT_EQ(Bytes_Dirtied() - before, 4096)
                    << (through == Through::Mapping ? "mapping" : "system call") << ", round "
                    << round;
                ASSERT_FALSE(file.Flush().Failed()); // written back, the page is clean again
            }
        }
    }
}

} // namespace
