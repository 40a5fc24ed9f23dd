#include "app/core/command_line.h"

#include "app/core/settings_fields.h"

Command_Line Parse_Command_Line(const std::vector<std::string>& arguments) {
    Command_Line result;
    const auto fail = [&](std::string error) {
        result = Command_Line{};
        result.Mode = Command_Mode::Error;
        result.Error = std::move(error);
        return result;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            Command_Line help;
            help.Mode = Command_Mode::Help;
            return help;
        }
        if (argument == "--headless") {
            result.Headless = true;
        } else if (argument == "--set" && result.Mode == Command_Mode::Run) {
            result.Mode = Command_Mode::Set;
            result.Assignments.assign(arguments.begin() + i + 1, arguments.end());
            if (result.Assignments.empty()) return fail("--set needs FIELD=VALUE");
            break;
        } else if (argument == "--show-settings" && result.Mode == Command_Mode::Run) {
            result.Mode = Command_Mode::Show_Settings;
        } else if ((argument == "--set-key" || argument == "--remove-key") &&
                   result.Mode == Command_Mode::Run) {
            if (i + 1 == arguments.size())
                return fail(argument == "--set-key" ? "--set-key needs ACCOUNT=hex:DIGITS or "
                                                      "ACCOUNT=text:TEXT"
                                                    : "--remove-key needs ACCOUNT");
            result.Mode =
                argument == "--set-key" ? Command_Mode::Set_Key : Command_Mode::Remove_Key;
            result.Key_Argument = arguments[++i];
        } else if (argument == "--key-size" && i + 1 < arguments.size() && result.Key_Bits == 0) {
            const std::string& bits = arguments[++i];
            result.Key_Bits = bits == "128" ? 128 : bits == "192" ? 192 : bits == "256" ? 256 : -1;
            if (result.Key_Bits < 0) return fail("--key-size is 128, 192 or 256");
        } else if (argument == "--show-keys" && result.Mode == Command_Mode::Run) {
            result.Mode = Command_Mode::Show_Keys;
        } else {
            return fail("unknown argument '" + argument + "'");
        }
    }
    if (result.Headless && result.Mode != Command_Mode::Run)
        return fail("--headless only goes with running the receiver");
    if (result.Key_Bits != 0 && result.Mode != Command_Mode::Set_Key)
        return fail("--key-size only goes with --set-key");
    return result;
}

std::string Help_Text() {
    std::string text =
        "Usage: morvel [--headless]\n"
        "       morvel --set FIELD=VALUE...\n"
        "       morvel --show-settings\n"
        "       morvel --set-key ACCOUNT=hex:DIGITS|ACCOUNT=text:TEXT [--key-size BITS]\n"
        "       morvel --remove-key ACCOUNT\n"
        "       morvel --show-keys\n"
        "\n"
        "Zelvan SIA-IP Receiver: receives SIA DC-09 frames from alarm panels and forwards the\n"
        "events to the automation software.\n"
        "\n"
        "  --headless       run without a window (also when neither DISPLAY nor\n"
        "                   WAYLAND_DISPLAY is set); log lines go to standard output.\n"
        "                   SIGTERM or SIGINT ends the receiver in order.\n"
        "  --set F=V ...    write settings fields into the settings file (created with\n"
        "                   defaults if missing). Refused while the receiver runs.\n"
        "                   Exit code 2 and nothing written when a field or value is wrong.\n"
        "  --show-settings  print every settings field as FIELD=VALUE.\n"
        "  --set-key A=K    give account A (1 to 16 digits 0-9, A-F) its own AES key:\n"
        "                   hex:DIGITS (32, 48 or 64 digits: AES-128, -192 or -256) or\n"
        "                   text:TEXT (at most 32 characters, the smallest key size that\n"
        "                   holds it unless --key-size 128, 192 or 256 is given). Its\n"
        "                   frames must then be encrypted with that key. Refused while the\n"
        "                   receiver runs.\n"
        "  --remove-key A   account A uses the global key again. Refused while the\n"
        "                   receiver runs.\n"
        "  --show-keys      list the accounts with their own key and its size (never a key).\n"
        "  --help           this text.\n"
        "\n"
        "Settings fields (flags are 0 or 1; numbers are decimal):\n";
    for (const Settings_Field& field : Settings_Fields()) {
        text += "  " + std::string(field.Name);
        switch (field.Kind) {
        case Field_Kind::Flag:
            text += "  0 or 1";
            break;
        case Field_Kind::Choice:
        case Field_Kind::Port:
            text += "  0 to " + std::to_string(field.Limit);
            break;
        case Field_Kind::Int32:
            text += "  a 32-bit number";
            break;
        case Field_Kind::Receiver_Number:
            text += "  a number, kept modulo 256";
            break;
        case Field_Kind::Text:
            text += "  text of at most " + std::to_string(field.Limit) + " characters";
            break;
        case Field_Kind::Key:
            text += "  key text (32 characters at most) or hex:DIGITS";
            break;
        }
        text += "\n";
    }
    text += "\nThe data files live in \"$XDG_DATA_HOME/Zelvan SIA-IP Receiver/\" "
            "(default ~/.local/share).\n";
    return text;
}
