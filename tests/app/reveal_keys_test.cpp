#include "app/core/reveal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Types the keys; returns the 1-based number of the key at which the reveal happened, or 0.
int Reveal_At(const std::string& keys) {
    Key_Ring ring;
    for (size_t i = 0; i < keys.size(); ++i)
        if (ring.Type(keys[i])) return static_cast<int>(i + 1);
    return 0;
}
} // namespace

TEST(Reveal_Keys, OnlyTheKeysAtSixteenKPlusOneToSix) {
    const std::string text(Data_Log_Reveal_Text);
    const struct {
        int keys_before;
        int revealed_at;
    } cases[] = {{0, 6}, {2, 0}, {1, 0}, {15, 0}, {16, 22}, {17, 0}, {32, 38}};
    for (const auto& c : cases)
        EXPECT_EQ(Reveal_At(std::string(c.keys_before, 'x') + text), c.revealed_at)
            << c.keys_before << " keys before";
}

TEST(Reveal_Keys, WrongOrNearTextDoesNotReveal) {
    EXPECT_EQ(Reveal_At("sialoh"), 0);
    EXPECT_EQ(Reveal_At("SIALOG"), 0);
    EXPECT_EQ(Reveal_At("sialo"), 0);
}
