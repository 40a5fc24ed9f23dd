#include "platform/data_folder.h"
#include "platform/os_error.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>

TEST(Data_Folder, DataHomeFromTheEnvironment) {
    const struct {
        const char* xdg;
        const char* home;
        const char* data_home;
    } cases[] = {
        {"/data", "/home/op", "/data"},
        {nullptr, "/home/op", "/home/op/.local/share"},
        {"", "/home/op", "/home/op/.local/share"},
        {"relative", "/home/op", "/home/op/.local/share"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::User_Data_Home(c.xdg, c.home), c.data_home);
}

TEST(Data_Folder, CreatedPrivateWithItsParents) {
    const Temp_Folder temp;
    const std::filesystem::path root = temp.Path();
    const std::string folder = (root / "share/Zelvan SIA-IP Receiver/").string();
    ASSERT_EQ(platform::Create_Private_Folder(folder), 0);
    for (const auto& level : {root / "share", root / "share/Zelvan SIA-IP Receiver"}) {
        struct stat info {};
        ASSERT_EQ(stat(level.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
    }
    EXPECT_EQ(platform::Create_Private_Folder(folder), 0) << "an existing folder is fine";

    std::ofstream(root / "file") << "x";
    EXPECT_EQ(platform::Create_Private_Folder((root / "file").string()), ENOTDIR);
    EXPECT_EQ(platform::Create_Private_Folder((root / "file/sub").string()), ENOTDIR);
}

TEST(Data_Folder, LocatedUnderXdgDataHome) {
    const Temp_Folder temp;
    const std::filesystem::path root = temp.Path();
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string saved_value = saved ? saved : "";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    EXPECT_EQ(platform::Locate_Data_Folder(), (root / "data/Zelvan SIA-IP Receiver/").string());
    EXPECT_TRUE(std::filesystem::is_directory(root / "data")) << "the data home is created";
    if (saved)
        setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(Os_Error, SystemText) {
    EXPECT_EQ(platform::Os_Error_Text(ENOENT), "No such file or directory");
    EXPECT_EQ(platform::Os_Error_Text(EACCES), "Permission denied");
}
