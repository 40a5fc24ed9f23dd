#include "receiver/core/aes_contexts.h"

#include "dc09_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

using dc09_test::Hex;
using dc09_test::Key;

namespace {

// What key enciphers through a context: two blocks of a fixed text, as hex.
std::string Enciphered_By(AES_Context& cipher) {
    std::string text(32, 'A');
    EXPECT_TRUE(cipher.CBC_Encrypt(reinterpret_cast<uint8_t*>(text.data()), 2));
    return Hex(text);
}

std::string Enciphered_By(uint8_t aes_mode, const uint8_t key[32]) {
    AES_Context cipher(key, AES_Key_Bits(aes_mode));
    return Enciphered_By(cipher);
}

std::array<uint8_t, 32> Key_With(size_t at, uint8_t value) {
    std::array<uint8_t, 32> key = Key;
    key[at] = value;
    return key;
}

// Which keys share a context: the key size and the bytes of that size, nothing else.
struct Lookup_Case {
    const char* Name;
    uint8_t First_Mode;
    std::array<uint8_t, 32> First_Key;
    uint8_t Second_Mode;
    std::array<uint8_t, 32> Second_Key;
    bool Same;
};

const Lookup_Case Lookup_Cases[] = {
    {"SameKey", 3, Key, 3, Key, true},
    {"ByteBeyondA128BitKey", 1, Key, 1, Key_With(16, 0x00), true},
    {"ByteBeyondA192BitKey", 2, Key, 2, Key_With(31, 0x00), true},
    {"OffCountsAs128Bits", 0, Key, 1, Key, true},
    {"LastByteOfA128BitKey", 1, Key, 1, Key_With(15, 0x00), false},
    {"LastByteOfA256BitKey", 3, Key, 3, Key_With(31, 0x00), false},
    {"SameBytesAnotherSize", 1, Key, 3, Key, false},
    {"SameBytes192Against256", 2, Key, 3, Key, false},
};

class Aes_Contexts_Lookup : public testing::TestWithParam<Lookup_Case> {};

TEST_P(Aes_Contexts_Lookup, OneContextPerKeyEachWithItsKey) {
    const Lookup_Case& c = GetParam();
    AES_Contexts contexts;
    AES_Context& first = contexts.For(c.First_Mode, c.First_Key.data());
    AES_Context& second = contexts.For(c.Second_Mode, c.Second_Key.data());
    EXPECT_EQ(&first == &second, c.Same);
    EXPECT_EQ(contexts.Size(), c.Same ? 1u : 2u);
    // Each context enciphers with its own key, whatever the other lookups did.
    EXPECT_EQ(Enciphered_By(first), Enciphered_By(c.First_Mode, c.First_Key.data()));
    EXPECT_EQ(Enciphered_By(second), Enciphered_By(c.Second_Mode, c.Second_Key.data()));
    // Asked again, the same context: set up once, not per use.
    EXPECT_EQ(&contexts.For(c.First_Mode, c.First_Key.data()), &first);
    EXPECT_EQ(contexts.Size(), c.Same ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Keys, Aes_Contexts_Lookup, testing::ValuesIn(Lookup_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

const std::array<uint8_t, 32> Account_Key_A = Key_With(0, 0x11);
const std::array<uint8_t, 32> Account_Key_B = Key_With(0, 0x22);
const std::array<uint8_t, 32> Global_Key = Key_With(0, 0x33);

std::shared_ptr<const Account_Keys> Table(uint8_t aes_mode, const std::array<uint8_t, 32>& key) {
    Account_Keys keys;
    EXPECT_TRUE(keys.Set("1234", aes_mode, key.data()));
    return std::make_shared<const Account_Keys>(std::move(keys));
}

// The keys in use change as the receiver sees them, one frame after another: the contexts of
// keys still in use stay (the same object, not set up again), every other one is freed.
TEST(Aes_Contexts, FollowKeepsTheKeysInUseAndFreesTheRest) {
    AES_Contexts contexts;
    auto last_keys = Table(3, Account_Key_A);
    contexts.Follow(3, Global_Key.data(), last_keys);
    AES_Context* const global = &contexts.For(3, Global_Key.data());
    AES_Context* const account_a = &contexts.For(3, Account_Key_A.data());
    ASSERT_EQ(contexts.Size(), 2u);

    struct Step {
        const char* What;
        uint8_t Global_Mode;
        std::shared_ptr<const Account_Keys> Keys;
        bool Global_Kept;
        bool Account_A_Kept;
    };
    const Step steps[] = {
        {"the same table and key again", 3, last_keys, true, true},
        {"a new table with the same key", 3, Table(3, Account_Key_A), true, true},
        {"the account's key replaced", 3, Table(3, Account_Key_B), true, false},
        {"the global key switched off", 0, Table(3, Account_Key_B), false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        // A key not in use, set up meanwhile (a frame of an account since removed): never kept.
        contexts.For(1, Account_Key_B.data());
        const size_t before = contexts.Size();
        contexts.Follow(step.Global_Mode, Global_Key.data(), step.Keys);
        const bool changed = step.Keys != last_keys || step.Global_Mode != 3;
        if (!changed) {
            EXPECT_EQ(contexts.Size(), before) << "nothing changed: nothing freed";
            continue;
        }
        EXPECT_EQ(contexts.Size(), size_t(step.Global_Kept) + size_t(step.Account_A_Kept));
        if (step.Global_Kept) {
            EXPECT_EQ(&contexts.For(3, Global_Key.data()), global);
        }
        if (step.Account_A_Kept) {
            EXPECT_EQ(&contexts.For(3, Account_Key_A.data()), account_a);
        }
        last_keys = step.Keys;
    }
    // The key that replaced A is set up on its first use, with its own bytes.
    EXPECT_EQ(Enciphered_By(contexts.For(3, Account_Key_B.data())),
              Enciphered_By(3, Account_Key_B.data()));
}

// The global key's bytes or size changed while the key table stayed: the old context goes.
TEST(Aes_Contexts, FollowFreesTheOldGlobalKey) {
    const auto keys = Table(1, Account_Key_A);
    for (const auto& [mode, key] :
         {std::pair{uint8_t(3), Key_With(5, 0x00)}, std::pair{uint8_t(1), Global_Key}}) {
        SCOPED_TRACE(int(mode));
        AES_Contexts contexts;
        contexts.Follow(3, Global_Key.data(), keys);
        contexts.For(3, Global_Key.data());
        contexts.For(1, Account_Key_A.data());
        contexts.Follow(mode, key.data(), keys);
        EXPECT_EQ(contexts.Size(), 1u) << "only the account's key stays";
        contexts.For(mode, key.data());
        EXPECT_EQ(contexts.Size(), 2u);
    }
}

} // namespace
