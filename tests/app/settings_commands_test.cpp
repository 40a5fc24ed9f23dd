#include "app/core/settings_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "app/core/settings_file.h"
#include "platform/instance_lock.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

struct Command_Run {
    int code;
    std::string out, err;
};

struct Settings_Commands : ::testing::Test {
    Temp_Folder root;
    std::string lock = root.File("Morvel.exe.lock");
    std::string data = root.Path() + "home/Zelvan SIA-IP Receiver/";
    std::string file = data + "tavrel.cfg";

    Command_Run Set(const std::vector<std::string>& assignments) {
        std::ostringstream out, err;
        const int code = Run_Set_Command(assignments, lock, data, out, err);
        return {code, out.str(), err.str()};
    }
    Command_Run Show() {
        std::ostringstream out, err;
        const int code = Run_Show_Command(data, out, err);
        return {code, out.str(), err.str()};
    }
};

} // namespace

TEST_F(Settings_Commands, SetCreatesTheFolderAndTheFileWithDefaults) {
    const Command_Run run = Set({"DC9_Port_Enable=1"});
    ASSERT_EQ(run.code, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Settings_Record expected = Default_Settings();
    expected.DC9_Port_Enable = 1;
    const auto bytes = Read_Bytes(file);
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(std::memcmp(bytes.data(), &expected, 256), 0);
}

TEST_F(Settings_Commands, ShowPrintsWhatSetWrote) {
    ASSERT_EQ(Set({"Test_Rec_Nr=200", "Out_IP=10.0.0.2", "DC9_Encoding_Key=hex:01"}).code, 0);
    const Command_Run run = Show();
    ASSERT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("Test_Rec_Nr=-56\n"), std::string::npos);
    EXPECT_NE(run.out.find("Out_IP=10.0.0.2\n"), std::string::npos);
    EXPECT_NE(run.out.find("DC9_Encoding_Key=hex:01000000"), std::string::npos);
    EXPECT_NE(run.out.find("DC9_Port=7777\n"), std::string::npos);
}

TEST_F(Settings_Commands, ShowWithoutAFileShowsDefaultsAndWritesNothing) {
    const Command_Run run = Show();
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("Mon_Port=9999\n"), std::string::npos);
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Settings_Commands, RefusedAssignmentWritesNothing) {
    for (const std::vector<std::string>& assignments :
         {std::vector<std::string>{"Bogus=1"}, {"DC9_Port_Enable=1", "DC9_Port=x"}}) {
        const Command_Run run = Set(assignments);
        EXPECT_EQ(run.code, Exit_Settings_Refused);
        EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file)) << "not even the defaults";
    }
    ASSERT_EQ(Set({"DC9_Port=1000"}).code, 0);
    const auto before = Read_Bytes(file);
    EXPECT_EQ(Set({"DC9_Port=2000", "Mon_Port_Open=7"}).code, Exit_Settings_Refused);
    EXPECT_EQ(Read_Bytes(file), before) << "the valid first assignment is not written either";
}

TEST_F(Settings_Commands, SetIsRefusedWhileTheReceiverHoldsTheLock) {
    ASSERT_EQ(Set({"DC9_Port=1000"}).code, 0);
    const auto before = Read_Bytes(file);
    platform::Instance_Lock receiver;
    ASSERT_EQ(receiver.Acquire(lock), platform::Instance_Lock::Result::Acquired);
    const Command_Run run = Set({"DC9_Port=2000"});
    EXPECT_EQ(run.code, Exit_Settings_Not_Written);
    EXPECT_NE(run.err.find("running"), std::string::npos);
    EXPECT_EQ(Read_Bytes(file), before);
}
