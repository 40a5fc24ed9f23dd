#include "platform/instance_lock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

using platform::Instance_Lock;

TEST(Instance_Lock, PathInRuntimeFolderElseTempWithUid) {
    const struct {
        const char* runtime;
        const char* temp;
        const char* path;
    } cases[] = {
        {"/run/user/1000", "/var/tmp", "/run/user/1000/Morvel.exe.lock"},
        {nullptr, "/var/tmp", "/var/tmp/Morvel.exe.1000.lock"},
        {"", nullptr, "/tmp/Morvel.exe.1000.lock"},
        {"relative", "also-relative", "/tmp/Morvel.exe.1000.lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::Instance_Lock_Path(c.runtime, c.temp, 1000), c.path);
}

TEST(Instance_Lock, SecondHolderIsRefusedUntilTheFirstEnds) {
    const Temp_Folder folder;
    const std::string path = folder.File("Morvel.exe.lock");
    {
        Instance_Lock first;
        ASSERT_EQ(first.Acquire(path), Instance_Lock::Result::Acquired);
        Instance_Lock second;
        EXPECT_EQ(second.Acquire(path), Instance_Lock::Result::Held_Elsewhere);
    }
    Instance_Lock again;
    EXPECT_EQ(again.Acquire(path), Instance_Lock::Result::Acquired);
}

TEST(Instance_Lock, MissingFolderFailsWithTheSystemText) {
    Instance_Lock lock;
    EXPECT_EQ(lock.Acquire("/nonexistent-morvel-folder/Morvel.exe.lock"),
              Instance_Lock::Result::Failed);
    EXPECT_EQ(lock.Error(), "No such file or directory");
}
