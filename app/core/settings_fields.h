#pragma once
// The settings fields by their record names, with the conversions the main window's controls
// make: shared by the controls' handlers and by the command line's --set and --show-settings.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/settings_record.h"

// A whole decimal number that fits in 32 bits, with an optional sign; nothing otherwise
// (also for an empty text, which the edits treat as "leave the field as it is").
std::optional<int32_t> Parse_Decimal_Int32(std::string_view text);

// The receiver number keeps the low eight bits of the typed number: 300 -> 44, 200 -> -56.
int8_t Receiver_Number_Of(int32_t value);

// Out_IP from Latin-1 text: at most 16 bytes are stored (zero-padded); a longer text leaves
// the field unchanged and gives false.
bool Store_Out_IP(Settings_Record& record, std::string_view latin1);

// A text field of size bytes: at most size - 1 bytes of the text, zero-padded.
void Store_Zero_Ended(char* field, size_t size, std::string_view latin1);

// COM_Nr from Latin-1 text: the first 5 characters, zero-padded, so the 6-byte field always
// ends in a zero byte.
void Store_COM_Nr(Settings_Record& record, std::string_view latin1);

enum class Field_Kind {
    Flag,            // 0 or 1
    Choice,          // 0 .. Limit
    Int32,           // any 32-bit decimal number
    Receiver_Number, // any 32-bit decimal number, low eight bits kept, shown signed
    Text,            // Latin-1 text of at most Limit bytes
    Key,             // the 32 AES key bytes: text, or "hex:" and up to 64 hex digits
    Port,            // 16 bits: 0 .. 65535
};

struct Settings_Field {
    std::string_view Name; // the record's field name
    size_t Offset;
    Field_Kind Kind;
    int Limit; // Choice: highest value; Text: most bytes
};

// Every field of the record except the reserved bytes, in record order.
std::span<const Settings_Field> Settings_Fields();
const Settings_Field* Find_Settings_Field(std::string_view name);

// The field's value as --set takes it back (UTF-8 text; the key as "hex:" + 64 digits).
std::string Show_Field(const Settings_Record& record, const Settings_Field& field);

// Stores a UTF-8 value into the field. Returns "" or why the value was refused; a refused
// value leaves the record unchanged.
std::string Store_Field(Settings_Record& record, const Settings_Field& field,
                        std::string_view value);

// A key as the command line takes it: "hex:" and an even number of up to 64 hex digits, or a
// text of up to 32 Latin-1 characters (after an optional "text:"), into the 32 key bytes (the
// rest zero); length receives the number of bytes entered. Returns "" or why it is refused,
// naming no character of the key.
std::string Parse_Key_Value(std::string_view value, unsigned char key[32], size_t& length);

// Applies "FIELD=VALUE" assignments in order. Returns "" or the first refusal, naming the
// assignment; the record may then hold the assignments before it.
std::string Apply_Settings_Assignments(Settings_Record& record,
                                       const std::vector<std::string>& assignments);
