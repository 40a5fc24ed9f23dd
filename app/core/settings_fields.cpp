#include "app/core/settings_fields.h"

#include <charconv>
#include <cstddef>
#include <cstring>

#include "app/core/latin1.h"

std::optional<int32_t> Parse_Decimal_Int32(std::string_view text) {
    // from_chars takes a minus sign but not a plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int8_t Receiver_Number_Of(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF));
}

bool Store_Out_IP(Settings_Record& record, std::string_view latin1) {
    if (latin1.size() > sizeof record.Out_IP) return false;
    std::memset(record.Out_IP, 0, sizeof record.Out_IP);
    std::memcpy(record.Out_IP, latin1.data(), latin1.size());
    return true;
}

void Store_Zero_Ended(char* field, size_t size, std::string_view latin1) {
    std::memset(field, 0, size);
    std::memcpy(field, latin1.data(), std::min(latin1.size(), size - 1));
}

void Store_COM_Nr(Settings_Record& record, std::string_view latin1) {
    Store_Zero_Ended(record.COM_Nr, sizeof record.COM_Nr, latin1);
}

namespace {

#define FIELD(name, kind, limit)                                                                   \
    { #name, offsetof(Settings_Record, name), Field_Kind::kind, limit }
constexpr Settings_Field Fields[] = {
    FIELD(DC9_Port_Enable, Flag, 1),
    FIELD(DC9_Port, Int32, 0),
    FIELD(DC9_Conn_Timeout, Int32, 0),
    FIELD(DC9_AES_Mode, Choice, 3),
    FIELD(DC9_Refuse_SIA, Flag, 1),          // in a byte that was reserved: 0 in older files
    FIELD(DC9_Max_Per_Address, Choice, 255), // likewise: 0 (no limit) in older files
    FIELD(DC9_Encoding_Key, Key, 32),
    FIELD(Mon_Port_Open, Choice, 2),
    FIELD(Mon_Server, Flag, 1),
    FIELD(Mon_Port, Int32, 0),
    FIELD(Test_Rec_Nr, Receiver_Number, 0),
    FIELD(Out_IP, Text, 16),
    FIELD(COM_Nr, Text, 5),
    FIELD(COM_Baud, Int32, 0),
    FIELD(Test_Heartbeat_Period, Int32, 0),
    FIELD(Report_Format, Choice, 1),
    FIELD(Time_Synch, Flag, 1),
    FIELD(Cfg_Mark, Int32, 0),
    FIELD(Start_In_Background, Flag, 1),
    // In bytes that were reserved: 0 (off) and empty (127.0.0.1) in older files.
    FIELD(Metrics_Port, Port, 65535),
    FIELD(Metrics_Address, Text, 15),
};
#undef FIELD

constexpr std::string_view Hex_Prefix = "hex:";
constexpr std::string_view Text_Prefix = "text:";

unsigned char* Bytes(Settings_Record& record, const Settings_Field& field) {
    return reinterpret_cast<unsigned char*>(&record) + field.Offset;
}
const unsigned char* Bytes(const Settings_Record& record, const Settings_Field& field) {
    return reinterpret_cast<const unsigned char*>(&record) + field.Offset;
}

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Parse_Key_Value(std::string_view value, unsigned char key[32], size_t& length) {
    unsigned char bytes[32]{};
    if (value.starts_with(Hex_Prefix)) {
        value.remove_prefix(Hex_Prefix.size());
        if (value.size() % 2 != 0 || value.size() > 2 * sizeof bytes)
            return "a hex key needs an even number of digits, at most 64";
        for (size_t i = 0; i < value.size(); ++i) {
            const int digit = Hex_Digit(value[i]);
            // The message names no character of the key.
            if (digit < 0) return "a hex key takes only the digits 0-9, a-f and A-F";
            bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] | digit << (i % 2 ? 0 : 4));
        }
        length = value.size() / 2;
    } else {
        if (value.starts_with(Text_Prefix)) value.remove_prefix(Text_Prefix.size());
        const auto text = Utf8_To_Latin1(value);
        if (!text) return "the key text has characters outside Latin-1";
        if (text->size() > sizeof bytes) return "a key text has at most 32 characters";
        std::memcpy(bytes, text->data(), text->size());
        length = text->size();
    }
    std::memcpy(key, bytes, sizeof bytes);
    return {};
}

std::span<const Settings_Field> Settings_Fields() {
    return Fields;
}

const Settings_Field* Find_Settings_Field(std::string_view name) {
    for (const auto& field : Fields)
        if (field.Name == name) return &field;
    return nullptr;
}

std::string Show_Field(const Settings_Record& record, const Settings_Field& field) {
    const unsigned char* bytes = Bytes(record, field);
    switch (field.Kind) {
    case Field_Kind::Flag:
    case Field_Kind::Choice:
        return std::to_string(bytes[0]);
    case Field_Kind::Receiver_Number:
        return std::to_string(static_cast<int8_t>(bytes[0]));
    case Field_Kind::Int32: {
        int32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return std::to_string(value);
    }
    case Field_Kind::Port: {
        uint16_t value;
        std::memcpy(&value, bytes, sizeof value);
        return std::to_string(value);
    }
    case Field_Kind::Text: {
        const auto* text = reinterpret_cast<const char*>(bytes);
        return Latin1_To_Utf8(std::string_view(text, strnlen(text, field.Limit)));
    }
    case Field_Kind::Key: {
        static constexpr char Digits[] = "0123456789abcdef";
        std::string out(Hex_Prefix);
        for (int i = 0; i < field.Limit; ++i) {
            out += Digits[bytes[i] >> 4];
            out += Digits[bytes[i] & 15];
        }
        return out;
    }
    }
    return {};
}

std::string Store_Field(Settings_Record& record, const Settings_Field& field,
                        std::string_view value) {
    unsigned char* bytes = Bytes(record, field);
    switch (field.Kind) {
    case Field_Kind::Flag:
    case Field_Kind::Choice:
    case Field_Kind::Port: {
        const auto number = Parse_Decimal_Int32(value);
        if (!number || *number < 0 || *number > field.Limit)
            return "takes a whole number from 0 to " + std::to_string(field.Limit);
        if (field.Kind == Field_Kind::Port) {
            const auto port = static_cast<uint16_t>(*number);
            std::memcpy(bytes, &port, sizeof port);
        } else {
            bytes[0] = static_cast<unsigned char>(*number);
        }
        return {};
    }
    case Field_Kind::Int32:
    case Field_Kind::Receiver_Number: {
        const auto number = Parse_Decimal_Int32(value);
        if (!number) return "takes a whole decimal number that fits in 32 bits";
        if (field.Kind == Field_Kind::Receiver_Number)
            bytes[0] = static_cast<unsigned char>(Receiver_Number_Of(*number));
        else
            std::memcpy(bytes, &*number, sizeof *number);
        return {};
    }
    case Field_Kind::Text: {
        const auto text = Utf8_To_Latin1(value);
        if (!text) return "has characters outside Latin-1";
        if (text->size() > static_cast<size_t>(field.Limit))
            return "takes at most " + std::to_string(field.Limit) + " characters";
        if (field.Offset == offsetof(Settings_Record, Out_IP))
            Store_Out_IP(record, *text);
        else if (field.Offset == offsetof(Settings_Record, COM_Nr))
            Store_COM_Nr(record, *text);
        else // a text that always ends in a zero byte, like COM_Nr
            Store_Zero_Ended(reinterpret_cast<char*>(bytes), size_t(field.Limit) + 1, *text);
        return {};
    }
    case Field_Kind::Key: {
        size_t length = 0;
        return Parse_Key_Value(value, bytes, length);
    }
    }
    return {};
}

std::string Apply_Settings_Assignments(Settings_Record& record,
                                       const std::vector<std::string>& assignments) {
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos) return "'" + assignment + "' is not FIELD=VALUE";
        const std::string_view name = std::string_view(assignment).substr(0, equals);
        const Settings_Field* field = Find_Settings_Field(name);
        if (field == nullptr) return "'" + std::string(name) + "' is not a settings field";
        const std::string refusal =
            Store_Field(record, *field, std::string_view(assignment).substr(equals + 1));
        if (!refusal.empty())
            return "'" + assignment + "' refused: " + std::string(name) + " " + refusal;
    }
    return {};
}
