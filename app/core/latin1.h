#pragma once
// The records' text fields hold one byte a character (Latin-1); everything outside them, the
// command line and the log files, is UTF-8.
#include <optional>
#include <string>
#include <string_view>

// Nothing when the text is not valid UTF-8 or holds a character beyond U+00FF.
std::optional<std::string> Utf8_To_Latin1(std::string_view utf8);
std::string Latin1_To_Utf8(std::string_view latin1);
