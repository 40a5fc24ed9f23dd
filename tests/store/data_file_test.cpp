// Loading the ring file and the object file: missing, right-sized, wrong-sized and unreadable.
#include "store/core/event_ring.h"
#include "store/core/object_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>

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

const File_Kind Ring_File{"Ring", sizeof(Event_Ring), [] { return Pattern(sizeof(Event_Ring)); },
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
        EXPECT_TRUE(Read_Bytes<std::byte>(path) == content);
        break;
    case Setup::Empty:
    case Setup::Thousand_Bytes: {
        const int before = test_case.Before == Setup::Empty ? 0 : 1000;
        EXPECT_EQ(message, "File " + path + " size (" + std::to_string(before) + "->" +
                               std::to_string(kind.Size) + ") error, new file created.");
        EXPECT_TRUE(All_Zero(image));
        const auto file = Read_Bytes<std::byte>(path);
        EXPECT_EQ(file.size(), kind.Size);
        EXPECT_TRUE(All_Zero(file));
        break;
    }
    case Setup::Directory:
        EXPECT_EQ(message, "");
        EXPECT_TRUE(All_Zero(image));
        EXPECT_TRUE(std::filesystem::is_directory(path));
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
