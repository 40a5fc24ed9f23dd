#include "app/core/settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

int32_t Int32_At(const std::vector<unsigned char>& bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A full file of varied bytes (reserved ones included) with a valid Cfg_Mark.
std::vector<unsigned char> Varied_File() {
    std::vector<unsigned char> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memcpy(bytes.data() + 96, &Cfg_Mark_Value, 4);
    return bytes;
}

} // namespace

TEST(Settings_File, FirstStartCreatesTheDefaultFileByteForByte) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.cfg");
    Settings_Record record;
    Load_Settings(path, record);

    const auto bytes = Read_Bytes(path);
    ASSERT_EQ(bytes.size(), 256u);
    std::vector<bool> listed(256, false);
    const auto expect_int32 = [&](size_t offset, int32_t value) {
        EXPECT_EQ(Int32_At(bytes, offset), value) << "offset " << offset;
        for (size_t i = offset; i < offset + 4; ++i)
            listed[i] = true;
    };
    expect_int32(1, 7777);
    expect_int32(5, 30);
    expect_int32(50, 9999);
    expect_int32(86, 9600);
    expect_int32(90, 30);
    expect_int32(96, 1602);
    EXPECT_EQ(bytes[49], 1);
    EXPECT_EQ(bytes[54], 1);
    listed[49] = listed[54] = true;
    EXPECT_EQ(std::string(bytes.begin() + 64, bytes.begin() + 73), "127.0.0.1");
    for (size_t i = 64; i < 73; ++i)
        listed[i] = true;
    for (size_t i = 0; i < 256; ++i) {
        if (!listed[i]) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
    // The live record is the file's image.
    EXPECT_EQ(std::memcmp(&record, bytes.data(), 256), 0);

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the AES key";
}

TEST(Settings_File, ZeroCfgMarkIsRepairedAndEverythingElseKept) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.cfg");
    auto bytes = Varied_File();
    std::memset(bytes.data() + 96, 0, 4);
    Write_Bytes(path, bytes);

    Settings_Record record;
    Load_Settings(path, record);

    auto expected = bytes;
    std::memcpy(expected.data() + 96, &Cfg_Mark_Value, 4);
    EXPECT_EQ(Read_Bytes(path), expected);
    EXPECT_EQ(int32_t{record.Cfg_Mark}, Cfg_Mark_Value);
    EXPECT_EQ(std::memcmp(&record, expected.data(), 256), 0);
}

TEST(Settings_File, ShortFileLeavesMissingBytesZeroAndIsWrittenBackWhole) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.cfg");
    const std::vector<unsigned char> start(50, 0x11);
    Write_Bytes(path, start);

    Settings_Record record;
    Load_Settings(path, record);

    const auto bytes = Read_Bytes(path);
    ASSERT_EQ(bytes.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
        if (i < 50) {
            EXPECT_EQ(bytes[i], 0x11) << i;
        } else if (i < 96 || i >= 100) {
            EXPECT_EQ(bytes[i], 0) << i;
        }
    }
    EXPECT_EQ(Int32_At(bytes, 96), Cfg_Mark_Value);
}

TEST(Settings_File, ReservedBytesSurviveLoadAndSave) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.cfg");
    const auto original = Varied_File();
    Write_Bytes(path, original);

    Settings_Record record;
    Load_Settings(path, record);
    EXPECT_EQ(Read_Bytes(path), original) << "a valid file is not rewritten by loading";
    EXPECT_FALSE(Settings_Changed(path, record));

    record.DC9_Port = 1234;
    EXPECT_TRUE(Settings_Changed(path, record));
    ASSERT_EQ(Save_Settings(path, record), 0);
    EXPECT_FALSE(Settings_Changed(path, record));

    auto expected = original;
    const int32_t port = 1234;
    std::memcpy(expected.data() + 1, &port, 4);
    EXPECT_EQ(Read_Bytes(path), expected);
}

TEST(Settings_File, SaveNeverCreatesTheFile) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.cfg");
    const Settings_Record record = Default_Settings();
    EXPECT_NE(Save_Settings(path, record), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(Settings_Changed(path, record)) << "a missing file counts as a difference";
}

TEST(Settings_File, ShortFileCountsAsChanged) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.cfg");
    const Settings_Record record{};
    Write_Bytes(path, std::vector<unsigned char>(255, 0));
    EXPECT_TRUE(Settings_Changed(path, record));
    Write_Bytes(path, std::vector<unsigned char>(256, 0));
    EXPECT_FALSE(Settings_Changed(path, record));
}

TEST(Settings_File, UnopenableFileLeavesTheRecordZero) {
    Temp_Folder folder;
    // A folder where the file should be cannot be opened for reading and writing.
    const std::string path = folder.File("tavrel.cfg");
    std::filesystem::create_directory(path);
    Settings_Record record = Default_Settings();
    Load_Settings(path, record);
    const Settings_Record zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
}
