// The keyed hash that names a frame, and the table of frames stored lately that tells a
// panel's repeat from a new frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "receiver/core/keyed_hash.h"
#include "receiver/core/repeat_table.h"

namespace {

// The published SipHash-2-4 vectors: key 00 01 .. 0f, message 00 01 .. (length - 1).
struct Hash_Case {
    size_t Length;
    uint64_t Hash;
};

class Keyed_Hash_Vectors : public testing::TestWithParam<Hash_Case> {};

constexpr std::array<uint64_t, 2> Vector_Key{0x0706050403020100, 0x0f0e0d0c0b0a0908};

std::vector<uint8_t> Counting_Bytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

TEST_P(Keyed_Hash_Vectors, WholeAndInPiecesGiveThePublishedHash) {
    const std::vector<uint8_t> message = Counting_Bytes(GetParam().Length);
    Keyed_Hash whole(Vector_Key);
    whole.Add(message);
    EXPECT_EQ(whole.Finish(), GetParam().Hash);
    // Fed a byte, then three, then the rest: the pieces must not change the hash.
    for (size_t cut : {size_t{1}, size_t{3}, size_t{9}}) {
        if (cut > message.size()) continue;
        Keyed_Hash pieces(Vector_Key);
        pieces.Add(std::span(message).first(cut));
        pieces.Add(std::span(message).subspan(cut));
        EXPECT_EQ(pieces.Finish(), GetParam().Hash) << "cut after " << cut;
    }
    // Pieces that end inside a word, one after another: a byte, three, then the rest.
    if (message.size() >= 4) {
        Keyed_Hash pieces(Vector_Key);
        pieces.Add(std::span(message).first(1));
        pieces.Add(std::span(message).subspan(1, 3));
        pieces.Add(std::span(message).subspan(4));
        EXPECT_EQ(pieces.Finish(), GetParam().Hash) << "cut after 1 and 4";
    }
}

INSTANTIATE_TEST_SUITE_P(Published, Keyed_Hash_Vectors,
                         testing::Values(Hash_Case{0, 0x726fdb47dd0e0e31},
                                         Hash_Case{1, 0x74f839c593dc67fd},
                                         Hash_Case{7, 0xab0200f58b01d137},
                                         Hash_Case{8, 0x93f5f5799a932462},
                                         Hash_Case{15, 0xa129ca6149be45e5},
                                         Hash_Case{63, 0x958a324ceb064572}));

TEST(Keyed_Hash, AnotherSecretGivesAnotherHash) {
    const std::vector<uint8_t> message = Counting_Bytes(15);
    Keyed_Hash other({Vector_Key[0] ^ 1, Vector_Key[1]});
    other.Add(message);
    EXPECT_NE(other.Finish(), 0xa129ca6149be45e5u);
}

Event_Record Header(const char* account, const char* receiver, const char* line) {
    Event_Record record{};
    std::snprintf(record.Account_Number, sizeof record.Account_Number, "%s", account);
    std::snprintf(record.Receiver_Number, sizeof record.Receiver_Number, "%s", receiver);
    std::snprintf(record.Line_Number, sizeof record.Line_Number, "%s", line);
    return record;
}

std::span<const uint8_t> Bytes(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

// Every field of the key tells frames apart; only the same frame has the same key.
TEST(Repeat_Table, KeyChangesWithEachPartOfTheFrame) {
    const Repeat_Table table({1, 2});
    const Event_Record base = Header("1234", "1", "1");
    const uint64_t key = table.Key_Of(base, 2, Answer_ACK, Bytes("#1234|1130 01 015]"));
    EXPECT_EQ(key, table.Key_Of(Header("1234", "1", "1"), 2, Answer_ACK,
                                Bytes("#1234|1130 01 015]")));
    const std::vector<uint64_t> others{
        table.Key_Of(Header("1235", "1", "1"), 2, Answer_ACK, Bytes("#1234|1130 01 015]")),
        table.Key_Of(Header("1234", "2", "1"), 2, Answer_ACK, Bytes("#1234|1130 01 015]")),
        table.Key_Of(Header("1234", "1", "2"), 2, Answer_ACK, Bytes("#1234|1130 01 015]")),
        table.Key_Of(base, 3, Answer_ACK, Bytes("#1234|1130 01 015]")),
        table.Key_Of(base, 2, Answer_Star_ACK, Bytes("#1234|1130 01 015]")),
        table.Key_Of(base, 2, Answer_ACK, Bytes("#1234|1130 01 016]")),
        table.Key_Of(base, 2, Answer_ACK, Bytes("#1234|1130 01 015][Q87]")),
        // The fields are whole: an account's last digit does not move into the receiver's.
        table.Key_Of(Header("123", "41", "1"), 2, Answer_ACK, Bytes("#1234|1130 01 015]")),
    };
    for (size_t k = 0; k < others.size(); ++k)
        EXPECT_NE(others[k], key) << "case " << k;
    EXPECT_NE(Repeat_Table({1, 3}).Key_Of(base, 2, Answer_ACK, Bytes("#1234|1130 01 015]")), key)
        << "the secret is part of the key";
}

struct Window_Case {
    const char* Name;
    int64_t Later; // seconds after the frame was stored
    bool Repeat;
};

class Repeat_Window : public testing::TestWithParam<Window_Case> {};

TEST_P(Repeat_Window, RepeatOnlyWithinTenMinutesOfTheFirst) {
    Repeat_Table table({5, 6});
    const int64_t stored = 4102444800;
    table.Remember(77, stored);
    const std::optional<int64_t> found = table.Stored_At(77, stored + GetParam().Later);
    EXPECT_EQ(found.has_value(), GetParam().Repeat);
    EXPECT_EQ(found.value_or(stored), stored);
    EXPECT_FALSE(table.Stored_At(78, stored + GetParam().Later)) << "another frame is new";
}

INSTANTIATE_TEST_SUITE_P(Edges, Repeat_Window,
                         testing::Values(Window_Case{"AtOnce", 0, true},
                                         Window_Case{"OneSecondBeforeTheEnd", 599, true},
                                         Window_Case{"AtTenMinutes", 600, false},
                                         Window_Case{"AnHourLater", 3600, false},
                                         Window_Case{"ClockSetBack", -1, false}),
                         [](const auto& instance) { return std::string(instance.param.Name); });

TEST(Repeat_Table, FrameStoredAnewAfterItsWindowStartsANewWindow) {
    Repeat_Table table({5, 6});
    table.Remember(77, 1000);
    table.Remember(77, 1700); // stored again: its first window had ended
    EXPECT_EQ(table.Stored_At(77, 1700 + 599), std::optional<int64_t>(1700));
    EXPECT_FALSE(table.Stored_At(77, 1700 + 600));
}

// A frame held until its flush is a repeat at once, one that awaits its first answer; answered,
// it stays a repeat that does not; given back, it is new again. Its neighbours in the set stay.
TEST(Repeat_Table, HeldFrameAwaitsItsAnswerUntilRememberedOrForgotten) {
    Repeat_Table table({5, 6});
    const uint64_t answered = 9, given_back = 10, neighbour = 9 + Repeat_Table_Sets;
    table.Remember(neighbour, 90);
    for (const uint64_t key : {answered, given_back}) {
        table.Hold(key, 100);
        EXPECT_EQ(table.Stored_At(key, 100), std::optional<int64_t>(100)) << key;
        EXPECT_TRUE(table.Awaits_First_Answer(key)) << key;
    }
    EXPECT_FALSE(table.Awaits_First_Answer(neighbour));

    table.Remember(answered, 100);
    EXPECT_EQ(table.Stored_At(answered, 101), std::optional<int64_t>(100));
    EXPECT_FALSE(table.Awaits_First_Answer(answered));

    table.Forget(given_back);
    EXPECT_FALSE(table.Stored_At(given_back, 101));
    EXPECT_FALSE(table.Awaits_First_Answer(given_back));
    EXPECT_EQ(table.Stored_At(neighbour, 101), std::optional<int64_t>(90));
}

// A flood of frames pushes out the oldest of a set only, and the table never grows.
TEST(Repeat_Table, FullSetGivesUpItsOldestFrame) {
    Repeat_Table table({5, 6});
    // Keys of one set, stored one second apart; one more than the set holds.
    for (uint64_t k = 0; k <= Repeat_Table_Ways; ++k)
        table.Remember(9 + k * Repeat_Table_Sets, 100 + int64_t(k));
    EXPECT_FALSE(table.Stored_At(9, 200)) << "the oldest gave way";
    for (uint64_t k = 1; k <= Repeat_Table_Ways; ++k)
        EXPECT_TRUE(table.Stored_At(9 + k * Repeat_Table_Sets, 200)) << k;
}

TEST(Repeat_Table, HoldsAsManyFramesAsItsSizeWhenTheyAreSpreadEvenly) {
    Repeat_Table table({5, 6});
    for (uint64_t k = 0; k < Repeat_Table_Entries; ++k)
        table.Remember(k, 100);
    size_t found = 0;
    for (uint64_t k = 0; k < Repeat_Table_Entries; ++k)
        found += table.Stored_At(k, 101).has_value();
    EXPECT_EQ(found, Repeat_Table_Entries);
    table.Remember(Repeat_Table_Entries, 102); // one more: the oldest of its set gives way
    EXPECT_FALSE(table.Stored_At(0, 103));
    EXPECT_TRUE(table.Stored_At(Repeat_Table_Entries, 103));
}

} // namespace
