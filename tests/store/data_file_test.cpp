// Loading the ring file and the object file: missing, right-sized, wrong-sized and unreadable.
#include "store/core/event_ring.h"
#include "store/core/object_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "store/core/data_file.h"
#include "tests/support/file_bytes.h"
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

} // namespace
