#pragma once
// What the command line asks for: run the receiver (maybe headless), print the help, or read
// or write settings fields or per-account keys without starting the receiver.
#include <string>
#include <vector>

enum class Command_Mode { Run, Help, Set, Show_Settings, Set_Key, Remove_Key, Show_Keys, Error };

struct Command_Line {
    Command_Mode Mode = Command_Mode::Run;
    bool Headless = false;
    std::vector<std::string> Assignments; // FIELD=VALUE, for Set
    std::string Key_Argument;             // ACCOUNT=VALUE for Set_Key, ACCOUNT for Remove_Key
    int Key_Bits = 0;                     // --key-size of Set_Key, 0 when not given
    std::string Error;                    // for Error
};

Command_Line Parse_Command_Line(const std::vector<std::string>& arguments);

// The --help text, which also lists the settings fields.
std::string Help_Text();
