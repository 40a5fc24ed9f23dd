#include "app/core/reveal_keys.h"

bool Key_Ring::Type(char key) {
    Keys[Position] = key;
    Position = (Position + 1) % 16;
    return std::string_view(Keys, Data_Log_Reveal_Text.size()) == Data_Log_Reveal_Text;
}
