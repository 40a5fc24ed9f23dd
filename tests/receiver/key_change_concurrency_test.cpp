// The per-account key table replaced by the window thread while the receiver thread deciphers
// and answers frames with its own AES contexts: every frame is taken with the key of the
// snapshot it was decoded under, and nothing of the contexts is shared between threads.
#include "receiver/core/aes_contexts.h"
#include "receiver/core/dc09_decoder.h"
#include "receiver/core/dc09_response.h"
#include "store/core/key_table.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t Now = 1704196800; // 12:00:00 on 2 January 2024, UTC

std::array<uint8_t, 32> Key_Of(uint8_t first) {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(first + i * 7);
    return key;
}

TEST(Key_Change_Concurrency, EachFrameIsTakenWithTheKeyOfItsSnapshot) {
    // Account 1234's key is A or B in turn; the panel sends under A, then under B, and so on.
    const std::array<uint8_t, 32> keys[2] = {Key_Of(0x10), Key_Of(0x80)};
    const std::array<uint8_t, 32> global = Key_Of(0x40);
    std::string frames[2];
    std::minstd_rand pad_source(3);
    for (int k = 0; k < 2; ++k) {
        DC9_Frame_Fields fields;
        fields.Event = true;
        fields.Timestamp = Now;
        fields.Key_Bits = 256;
        fields.Key = keys[k];
        frames[k] = Build_DC9_Frame(fields, pad_source);
    }
    const auto table_with = [&](int k) {
        Account_Keys table;
        EXPECT_TRUE(table.Set("1234", 3, keys[k].data()));
        return table;
    };
    Key_Table key_table;
    key_table.Publish(table_with(0));

    constexpr int Changes = 400;
    constexpr int Frames = 2000;
    std::atomic<bool> receiving{true};
    std::thread window([&] {
        for (int change = 1; change <= Changes && receiving.load(); ++change)
            key_table.Publish(table_with(change % 2));
    });

    AES_Contexts ciphers; // the receiver thread's own
    int accepted = 0;
    for (int n = 0; n < Frames; ++n) {
        const std::shared_ptr<const Account_Keys> snapshot = key_table.Snapshot();
        ciphers.Follow(3, global.data(), snapshot);
        const Key_Record* own = snapshot->Find("1234");
        ASSERT_NE(own, nullptr);
        const int in_force = own->Key[0] == keys[0][0] ? 0 : 1;
        const int sent = n % 2;

        std::vector<uint8_t> text(frames[sent].begin(), frames[sent].end());
        Event_Record record{};
        char extended[DC9_Extended_Data_Size] = {};
        int32_t sequence = 0;
        DC9_Key key{3, global.data()};
        DC9_Clock clock{Now, std::nullopt};
        const DC9_Answer answer =
            Decode_DC9_Frame(text, record, extended, sequence, key, snapshot.get(), ciphers, clock);
        ASSERT_EQ(answer, sent == in_force ? Answer_Star_ACK : Answer_DUH) << "frame " << n;
        if (answer != Answer_Star_ACK) continue;
        ++accepted;
        char out[DC9_Response_Size];
        const size_t length = Build_DC9_Response(answer, record, sequence, key.Cipher, Now, out);
        const DC9_Answer_Check check =
            Check_DC9_Answer(std::string_view(out, length), 256, keys[in_force].data());
        ASSERT_TRUE(check.Ok) << check.Problem;
        ASSERT_EQ(check.Token, "*ACK");
        // The key replaced was freed when the new table was taken; the global key was never used.
        ASSERT_EQ(ciphers.Size(), 1u);
    }
    receiving = false;
    window.join();
    EXPECT_GT(accepted, 0);
}

} // namespace
