#include "app/core/command_line.h"

#include <gtest/gtest.h>

using Mode = Command_Mode;

TEST(Command_Line, Modes) {
    const struct {
        std::vector<std::string> arguments;
        Mode mode;
        bool headless;
        std::vector<std::string> assignments;
    } cases[] = {
        {{}, Mode::Run, false, {}},
        {{"--headless"}, Mode::Run, true, {}},
        {{"--help"}, Mode::Help, false, {}},
        {{"--headless", "-h"}, Mode::Help, false, {}},
        {{"--show-settings"}, Mode::Show_Settings, false, {}},
        {{"--set", "DC9_Port=1", "Mon_Port=2"}, Mode::Set, false, {"DC9_Port=1", "Mon_Port=2"}},
        {{"--set", "--headless"}, Mode::Set, false, {"--headless"}}, // refused later as a field
        {{"--set"}, Mode::Error, false, {}},
        {{"--bogus"}, Mode::Error, false, {}},
        {{"--headless", "--show-settings"}, Mode::Error, false, {}},
        {{"--show-settings", "--set", "A=1"}, Mode::Error, false, {}},
    };
    for (const auto& c : cases) {
        const Command_Line line = Parse_Command_Line(c.arguments);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(line.Mode, c.mode) << shown;
        EXPECT_EQ(line.Headless, c.headless) << shown;
        EXPECT_EQ(line.Assignments, c.assignments) << shown;
        EXPECT_EQ(line.Error.empty(), c.mode != Mode::Error) << shown;
    }
}

TEST(Command_Line, HelpListsEveryField) {
    const std::string help = Help_Text();
    for (const char* name : {"DC9_Port_Enable", "DC9_Encoding_Key", "Test_Rec_Nr",
                             "Start_In_Background", "--set", "--show-settings", "--headless"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(Command_Line, KeyCommands) {
    const struct {
        std::vector<std::string> arguments;
        Mode mode;
        std::string key_argument;
        int key_bits;
    } cases[] = {
        {{"--set-key", "1234=hex:00"}, Mode::Set_Key, "1234=hex:00", 0},
        {{"--set-key", "1234=text:a", "--key-size", "192"}, Mode::Set_Key, "1234=text:a", 192},
        {{"--key-size", "256", "--set-key", "1=text:a"}, Mode::Set_Key, "1=text:a", 256},
        {{"--remove-key", "ABC"}, Mode::Remove_Key, "ABC", 0},
        {{"--show-keys"}, Mode::Show_Keys, "", 0},
        {{"--set-key"}, Mode::Error, "", 0},
        {{"--remove-key"}, Mode::Error, "", 0},
        {{"--set-key", "1=text:a", "--key-size", "100"}, Mode::Error, "", 0},
        {{"--set-key", "1=text:a", "--key-size"}, Mode::Error, "", 0},
        {{"--remove-key", "1", "--key-size", "128"}, Mode::Error, "", 0},
        {{"--show-keys", "--remove-key", "1"}, Mode::Error, "", 0},
        {{"--headless", "--show-keys"}, Mode::Error, "", 0},
    };
    for (const auto& c : cases) {
        const Command_Line line = Parse_Command_Line(c.arguments);
        const std::string shown = c.arguments.front();
        EXPECT_EQ(line.Mode, c.mode) << shown;
        EXPECT_EQ(line.Key_Argument, c.key_argument) << shown;
        EXPECT_EQ(line.Key_Bits, c.key_bits) << shown;
    }
    const std::string help = Help_Text();
    for (const char* name : {"--set-key", "--remove-key", "--show-keys", "--key-size"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}
