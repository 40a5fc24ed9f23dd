#pragma once
// The hidden reveal of the "Data Log" menu item: the keys typed into the main window's log
// box go round a ring of 16; the item appears when ring positions 0 to 5 hold the reveal
// text, i.e. when it was typed as keys 16k + 1 to 16k + 6 since the program started.
#include <string_view>

inline constexpr std::string_view Data_Log_Reveal_Text = "sialog";
static_assert(Data_Log_Reveal_Text.size() == 6);

class Key_Ring {
  public:
    // Stores the key at the write position, then advances it. Returns whether positions 0
    // to 5 hold the reveal text once the key is stored.
    bool Type(char key);

  private:
    char Keys[16]{};
    unsigned Position = 0; // 4 bits
};
