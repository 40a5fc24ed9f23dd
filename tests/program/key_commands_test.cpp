/*
 * Runs the account-key commands against a temporary data folder and checks their exit codes, their
 * text and the key file they leave behind. The fixture gives each command the same lock path and
 * data folder and collects the exit code, standard output and standard error into one Command_Run.
 * Set and Remove take the instance lock path and are refused while something else holds it. Show
 * reads only the data folder.
 */
#include "program/key_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include "app/core/settings_commands.h"
#include "platform/instance_lock.h"
#include "store/core/key_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

// One command's exit code and everything it wrote to each stream.
struct Command_Run {
    int code;
    std::string out, err;
};

struct Key_Commands : ::testing::Test {
    Temp_Folder root;
    std::string lock = root.File("Morvel.exe.lock");
    std::string data = root.Path() + "home/Zelvan SIA-IP Receiver/";
    std::string file = data + "tavkey.dat";

    // A bits value of 0 leaves the key size to the command. In the cases below, a text key then
    // comes out as AES-128 and a 64-digit hex key as AES-256.
    Command_Run Set(const std::string& assignment, int bits = 0) {
        std::ostringstream out, err;
        const int code = Run_Set_Key_Command(assignment, bits, lock, data, out, err);
        return {code, out.str(), err.str()};
    }
    Command_Run Remove(const std::string& account) {
        std::ostringstream out, err;
        const int code = Run_Remove_Key_Command(account, lock, data, out, err);
        return {code, out.str(), err.str()};
    }
    Command_Run Show() {
        std::ostringstream out, err;
        const int code = Run_Show_Keys_Command(data, out, err);
        return {code, out.str(), err.str()};
    }
};

// Sixty-four hex digits for the bytes 0 to 31. The upper-case digits at the end show that mixed
// case is accepted.
const std::string Hex_256 = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

} // namespace

TEST_F(Key_Commands, SetShowAndRemoveWithoutShowingAKey) {
    EXPECT_EQ(Show().out, "");
    ASSERT_EQ(Set("1234=hex:" + Hex_256).code, 0);
    ASSERT_EQ(Set("ABCDEF0123456789=text:secret").code, 0);
    ASSERT_EQ(Set("5=text:secret", 192).code, 0);
    const Command_Run shown = Show();
    EXPECT_EQ(shown.code, 0);
    // Accounts are listed in sorted order with their key size only, never with the key.
    EXPECT_EQ(shown.out, "1234 AES-256\n5 AES-192\nABCDEF0123456789 AES-128\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner can read and write the key file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const Key_File_Read read = Read_Key_File(file);
    ASSERT_EQ(read.Status, Key_File_Status::Loaded);
    const Key_Record* own = read.Keys.Find("1234");
    ASSERT_NE(own, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(own->Key[i], i) << i;
    // A text key is its characters padded with zero bytes to the key size, here 24 bytes for
    // AES-192.
    EXPECT_EQ(std::memcmp(read.Keys.Find("5")->Key, "secret\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24),
              0);

    const Command_Run removed = Remove("1234");
    EXPECT_EQ(removed.code, 0);
    // Removing an account that has no key is answered on standard output, not refused.
    EXPECT_EQ(Remove("1234").out, "Account 1234 has no key of its own\n");
    EXPECT_EQ(Show().out, "5 AES-192\nABCDEF0123456789 AES-128\n");
}

TEST_F(Key_Commands, BadAccountsAndKeysAreRefusedWithNothingWritten) {
    const struct {
        std::string assignment;
        int bits;
    } cases[] = {
        {"12ab=text:x", 0},
        {"12345678901234567=text:x", 0},
        {"=text:x", 0},
        {"1234", 0},
        {"1234=", 0},
        {"1234=hex:0011", 0},
        {"1234=hex:" + Hex_256, 128},
        {"1234=hex:" + Hex_256 + "00", 0},
        {"1234=hex:zz" + Hex_256.substr(2), 0},
        {"1234=text:" + std::string(33, 'k'), 0},
        {"1234=text:" + std::string(17, 'k'), 128},
        {"1234=text:x", 100},
    };
    // Each refusal must say that nothing was written and must not echo the key. "0102" would be
    // digits of Hex_256 and "kkk" part of the text keys. The 17-digit account and the 17-character
    // text key under 128 bits are each one past what is accepted.
    for (const auto& c : cases) {
        const Command_Run run = Set(c.assignment, c.bits);
        EXPECT_EQ(run.code, Exit_Settings_Refused) << c.assignment;
        EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("0102"), std::string::npos) << "no key digits: " << run.err;
        EXPECT_EQ(run.err.find("kkk"), std::string::npos) << "no key text: " << run.err;
    }
    EXPECT_EQ(Remove("12ab").code, Exit_Settings_Refused);
    // No refused set or remove may create the key file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Key_Commands, RefusedWhileTheReceiverRuns) {
    ASSERT_EQ(Set("1234=text:old").code, 0);
    const auto before = Read_Bytes(file);
    platform::Instance_Lock receiver;
    ASSERT_EQ(receiver.Acquire(lock), platform::Instance_Lock::Result::Acquired);
    // Both writers must report the running receiver with Exit_Settings_Not_Written, a different
    // code from the one for refused input.
    for (const Command_Run& run : {Set("1234=text:new"), Remove("1234")}) {
        EXPECT_EQ(run.code, Exit_Settings_Not_Written);
        EXPECT_NE(run.err.find("running"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Read_Bytes(file), before);
    EXPECT_EQ(Show().out, "1234 AES-128\n") << "reading needs no lock";
}

TEST_F(Key_Commands, DamagedFileIsReportedAndReplacedByTheNextChange) {
    ASSERT_EQ(Set("1234=text:a").code, 0);
    auto bytes = Read_Bytes(file);
    // Dropping the last byte is enough for the file to be reported as damaged.
    bytes.pop_back();
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const Command_Run shown = Show();
    EXPECT_EQ(shown.code, Exit_Settings_Not_Written);
    EXPECT_NE(shown.err.find("damaged"), std::string::npos) << shown.err;

    const Command_Run set = Set("77=text:b");
    EXPECT_EQ(set.code, 0);
    // The change starts from an empty key set, so the old key for 1234 is gone from the listing
    // below.
    EXPECT_NE(set.err.find("replaced"), std::string::npos) << set.err;
    EXPECT_EQ(Show().out, "77 AES-128\n");
}
