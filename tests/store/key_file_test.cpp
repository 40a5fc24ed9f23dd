/*
 * Tests the per-account key store: which account numbers are accepted, the sorted and bounded
 * Account_Keys table, the key file that Save_Key_File writes and Read_Key_File reads, and
 * Key_Table, which hands readers snapshots. The table tests work in memory only. The KeyFile
 * fixture gives each test its own temporary folder, a key file path inside it, and three keys of
 * modes 1, 2 and 3. The file tests cover a byte-exact round trip, refusal of any damaged file as a
 * whole (the damaged file is set aside and an empty one put in its place), and writes that fail or
 * succeed through Key_Table::Change.
 */
#include "store/core/key_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "store/core/account_keys.h"
#include "store/core/key_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace {

// A key whose bytes all differ from zero, distinct per seed.
std::array<uint8_t, 32> Key_Of(uint8_t seed) {
    // Byte i is seed + 7 * i + 1, wrapping modulo 256; for seed 1 this gives 2, 9, 16, and so on
    // up to 219 at i = 31.
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(seed + 7 * i + 1);
    return key;
}

// The stream is truncated, so each case replaces the whole file. The temporary stream closes at
// the end of the statement, so the bytes are written before the next read.
void Write_Bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An account is one to sixteen characters, each a digit or an upper-case A to F; empty, seventeen
// digits, lower case, a non-hex letter, a space or another sign are all refused.
TEST(AccountKeys, AccountsAreOneToSixteenUpperCaseHexDigits) {
    for (const char* good : {"0", "1234", "ABCDEF0123456789", "00FF"})
        EXPECT_TRUE(Is_Key_Account(good)) << good;
    for (const char* bad : {"", "12345678901234567", "12ab", "12G4", "12 4", "#1234"})
        EXPECT_FALSE(Is_Key_Account(bad)) << bad;
}

TEST(AccountKeys, SetReplaceFindAndRemove) {
    Account_Keys keys;
    const auto key = Key_Of(1);
    EXPECT_TRUE(keys.Set("5678", 3, key.data()));
    EXPECT_TRUE(keys.Set("1234", 1, key.data()));
    // Set refuses a malformed account and mode 4, while modes 1 to 3 are accepted.
    EXPECT_FALSE(keys.Set("12ab", 1, key.data()));
    EXPECT_FALSE(keys.Set("1234", 4, key.data()));
    ASSERT_NE(keys.Find("1234"), nullptr);
    EXPECT_EQ(keys.Find("1234")->AES_Mode, 1);
    EXPECT_EQ(std::memcmp(keys.Find("1234")->Key, key.data(), 16), 0);
    EXPECT_EQ(keys.Find("1234")->Key[16], 0) << "bytes past a 128-bit key are not kept";
    // Find matches the whole account only, so neither a shorter nor a longer account finds "1234".
    EXPECT_EQ(keys.Find("123"), nullptr) << "a prefix is another account";
    EXPECT_EQ(keys.Find("12345"), nullptr);
    EXPECT_EQ(keys.Find(""), nullptr);

    const auto other = Key_Of(9);
    // Replacing a known account changes its mode and key in place without adding a record, so Size
    // stays 2.
    EXPECT_TRUE(keys.Set("1234", 2, other.data()));
    EXPECT_EQ(keys.Size(), 2u);
    EXPECT_EQ(keys.Find("1234")->AES_Mode, 2);
    EXPECT_EQ(std::memcmp(keys.Find("1234")->Key, other.data(), 24), 0);
    EXPECT_STREQ(keys.Records()[0].Account_Number, "1234") << "kept sorted";

    EXPECT_TRUE(keys.Remove("1234"));
    EXPECT_FALSE(keys.Remove("1234"));
    EXPECT_EQ(keys.Find("1234"), nullptr);
    EXPECT_NE(keys.Find("5678"), nullptr);
}

TEST(AccountKeys, HoldsTenThousandAccountsAndNoMore) {
    Account_Keys keys;
    const auto key = Key_Of(3);
    char account[16];
    // "%05u" turns each n into five digits, for example 9999 into "09999", so every account is
    // distinct and valid.
    for (uint32_t n = Max_Account_Keys; n-- > 0;) { // descending: every insert at the front
        std::snprintf(account, sizeof account, "%05u", n);
        ASSERT_TRUE(keys.Set(account, 3, key.data()));
    }
    // Once the table is full, a new account is refused but a known one can still be set.
    EXPECT_FALSE(keys.Set("FFFFF", 3, key.data())) << "full";
    EXPECT_TRUE(keys.Set("09999", 1, key.data())) << "a known account is still replaced";
    EXPECT_NE(keys.Find("00000"), nullptr);
    EXPECT_EQ(keys.Find("09999")->AES_Mode, 1);
    EXPECT_EQ(keys.Find("FFFFF"), nullptr);
}

class KeyFile : public testing::Test {
  protected:
    // Account "0" and the sixteen-digit account are the shortest and longest allowed, one for each
    // mode.
    KeyFile() {
        keys_.Set("1234", 1, Key_Of(1).data());
        keys_.Set("ABCDEF0123456789", 2, Key_Of(2).data());
        keys_.Set("0", 3, Key_Of(3).data());
    }

    Temp_Folder folder_;
    // This initializer uses folder_, so folder_ must stay declared before path_.
    std::string path_ = folder_.File(Key_File_Name);
    Account_Keys keys_;
};

TEST_F(KeyFile, RoundTripOfAllThreeKeySizesWithModeSixHundred) {
    ASSERT_EQ(Save_Key_File(path_, keys_), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The expected size is a 16-byte header plus 64 bytes per record: 16 + 3 * 64 = 208.
    EXPECT_EQ(status.st_size, 16 + 3 * 64);
    const auto bytes = Read_Bytes(path_);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MVKY");

    const Key_File_Read read = Read_Key_File(path_);
    ASSERT_EQ(read.Status, Key_File_Status::Loaded);
    ASSERT_EQ(read.Keys.Size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&read.Keys.Records()[i], &keys_.Records()[i], sizeof(Key_Record)), 0);

    // Nothing of the temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 1);
}

TEST_F(KeyFile, EmptyTableAndMissingFile) {
    EXPECT_EQ(Read_Key_File(path_).Status, Key_File_Status::Missing);
    ASSERT_EQ(Save_Key_File(path_, Account_Keys{}), 0);
    const Key_File_Read read = Read_Key_File(path_);
    EXPECT_EQ(read.Status, Key_File_Status::Loaded);
    EXPECT_EQ(read.Keys.Size(), 0u);
}

// Each case changes the good file in one way: its length, the magic at byte 0, the version at byte
// 4, byte 10, the checksum at byte 12, or a byte inside the first or second 64-byte record, which
// start at byte 16.
TEST_F(KeyFile, TruncatedOrCorruptFileIsRefusedWhole) {
    ASSERT_EQ(Save_Key_File(path_, keys_), 0);
    const auto good = Read_Bytes(path_);
    struct Case {
        const char* What;
        std::vector<unsigned char> Bytes;
    };
    const auto changed = [&](size_t at, unsigned char value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto one_more = good;
    one_more.push_back(0);
    const Case cases[] = {
        {"empty", {}},
        {"half a header", {good.begin(), good.begin() + 8}},
        {"cut in a record", {good.begin(), good.end() - 1}},
        {"a byte more", one_more},
        {"another magic", changed(0, 'X')},
        {"another version", changed(4, 2)},
        {"a key byte changed", changed(16 + 64 + 20, good[16 + 64 + 20] ^ 1)},
        {"an account byte changed", changed(16, 'Z')},
        {"the checksum changed", changed(12, good[12] ^ 0x80)},
        {"too many keys", changed(10, 1)},
    };
    for (const Case& c : cases) {
        Write_Bytes(path_, c.Bytes);
        const Key_File_Read read = Read_Key_File(path_);
        EXPECT_EQ(read.Status, Key_File_Status::Damaged) << c.What;
        EXPECT_EQ(read.Keys.Size(), 0u) << c.What;
        EXPECT_FALSE(read.Problem.empty()) << c.What;

        // The table starts with published keys, so an empty snapshot afterwards shows that loading
        // a damaged file replaces them.
        Key_Table table;
        table.Publish(keys_);
        const std::string message = Load_Key_Table(path_, table);
        EXPECT_EQ(table.Snapshot()->Size(), 0u) << c.What << ": the global key only";
        EXPECT_NE(message.find(path_), std::string::npos) << message;
        EXPECT_NE(message.find("global key"), std::string::npos) << message;
        // Set aside with its bytes; an empty key file takes its place, so that the next key
        // change cannot overwrite them.
        const size_t at = message.find(" set aside as ");
        ASSERT_NE(at, std::string::npos) << message;
        // 14 is the length of " set aside as ", so the aside path runs from there up to ", new
        // file created.".
        const size_t from = at + 14;
        const std::string aside = message.substr(from, message.find(", new file created.") - from);
        EXPECT_EQ(Read_Bytes(aside), c.Bytes) << c.What << ": its bytes are kept";
        EXPECT_EQ(aside.rfind(path_ + ".bad-", 0), 0u) << aside;
        // The aside file is removed so that each case starts in a folder holding only the key
        // file.
        std::filesystem::remove(aside);
        const Key_File_Read after = Read_Key_File(path_);
        EXPECT_EQ(after.Status, Key_File_Status::Loaded) << c.What;
        EXPECT_EQ(after.Keys.Size(), 0u) << c.What;
    }
}

TEST_F(KeyFile, RecordWithBadContentIsRefusedEvenWithAMatchingChecksum) {
    // Records that only a faulty writer makes: out of order, a lower-case account.
    Key_Record records[2]{};
    std::memcpy(records[0].Account_Number, "5678", 4);
    std::memcpy(records[1].Account_Number, "1234", 4);
    records[0].AES_Mode = records[1].AES_Mode = 1;
    // Assign checks order, account form and the bytes past a 128-bit key by itself, so a file
    // whose checksum matches is still refused.
    EXPECT_FALSE(Account_Keys{}.Assign(records)) << "out of order";
    std::memcpy(records[0].Account_Number, "12ab", 4);
    EXPECT_FALSE(Account_Keys{}.Assign(std::span(records, 1))) << "lower case";
    records[0] = records[1];
    records[0].Key[16] = 1;
    EXPECT_FALSE(Account_Keys{}.Assign(std::span(records, 1))) << "a byte past a 128-bit key";
}

TEST_F(KeyFile, FailedWriteLeavesTheOldFileAndTheTable) {
    ASSERT_EQ(Save_Key_File(path_, keys_), 0);
    const auto old_bytes = Read_Bytes(path_);
    Key_Table table;
    table.Publish(keys_);
    const auto before = table.Snapshot();

    // A file size limit below the new file's size makes its write fail, as a full disk would
    // (root passes any permission check, but not this).
    Account_Keys many;
    char account[16];
    for (uint32_t n = 0; n < 100; ++n) {
        std::snprintf(account, sizeof account, "%04u", n);
        many.Set(account, 3, Key_Of(uint8_t(n)).data());
    }
    int error = 0;
    {
        // The limit holds only inside this block, so the reads and checks that follow are not
        // limited.
        const File_Size_Limit limit(1024);
        error = table.Change(path_, [&](Account_Keys& keys) {
            keys = many;
            return true;
        });
    }

    // The write error reaches the caller as EFBIG, and neither the file nor the published snapshot
    // changes.
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(Read_Bytes(path_), old_bytes);
    EXPECT_EQ(table.Snapshot(), before) << "nothing published";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 1)
        << "the temporary file is removed";
}

TEST_F(KeyFile, ChangePublishesANewSnapshotOnceWritten) {
    Key_Table table;
    const auto empty = table.Snapshot();
    // The lambda's result comes from Set; Change writes the file and then publishes a new
    // snapshot.
    ASSERT_EQ(table.Change(
                  path_, [](Account_Keys& keys) { return keys.Set("1234", 3, Key_Of(5).data()); }),
              0);
    const auto after = table.Snapshot();
    // The snapshot taken before the change is still empty, while a fresh one finds the new
    // account.
    EXPECT_EQ(empty->Size(), 0u) << "a reader's snapshot never changes under it";
    ASSERT_NE(after->Find("1234"), nullptr);
    EXPECT_EQ(Read_Key_File(path_).Keys.Size(), 1u);
}

} // namespace
