#include "automation/core/mlr2_format.h"

#include <cstdio>
#include <cstring>

namespace {

template <std::size_t N> int Field_Length(const char (&field)[N]) {
    return static_cast<int>(strnlen(field, N));
}

// Value of the leading run of decimal digits; 0 when the text does not begin with one.
template <std::size_t N> unsigned Leading_Number(const char (&field)[N]) {
    unsigned value = 0;
    for (std::size_t i = 0; i < N && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(field[i] - '0');
    return value;
}

// The line number's digits: as many as it has (MLR2-DG) or at least three (MLR2000).
int Line_Digits(uint8_t report_format) {
    return report_format == Report_Format_MLR2000 ? 3 : 1;
}

std::string_view Terminate(MLR2_Line& line, int printed) {
    auto length = static_cast<std::size_t>(printed);
    line[length] = MLR2_Terminator;
    line[length + 1] = '\0';
    return {line.data(), length + 1};
}

// The SIA protocol 2 line's head: "S", receiver, line, "[#", the whole account, "|". Returns
// how many characters it printed.
int Print_SIA_Head(MLR2_Line& line, const Event_Record& record, uint8_t report_format) {
    return std::snprintf(line.data(), line.size(), "S%.2u%.*u[#%.*s|",
                         Leading_Number(record.Receiver_Number), Line_Digits(report_format),
                         Leading_Number(record.Line_Number), Field_Length(record.Account_Number),
                         record.Account_Number);
}

// Qualifier_Event holds the function letter and the two-letter code.
std::string_view Format_SIA_Report(MLR2_Line& line, const Event_Record& record,
                                   uint8_t report_format) {
    const int head = Print_SIA_Head(line, record, report_format);
    const int code_length = Field_Length(record.Qualifier_Event) - 1;
    const int area_length = Field_Length(record.SIA_Area);
    const int data = std::snprintf(
        line.data() + head, line.size() - static_cast<std::size_t>(head), "%.1s%s%.*s%.*s%.*s]", record.Qualifier_Event,
        area_length > 0 ? "ri" : "", area_length, record.SIA_Area,
        code_length < 0 ? 0 : code_length, record.Qualifier_Event + 1,
        Field_Length(record.SIA_Zone), record.SIA_Zone);
    return Terminate(line, head + data);
}

// A Contact ID event whose account does not fit the Contact ID line: the SIA protocol 2 line,
// which carries the account whole, with the event as a Contact ID data block carries it
// (qualifier digit and event code, group, zone, separated by spaces).
std::string_view Format_Contact_ID_In_SIA_Form(MLR2_Line& line, const Event_Record& record,
                                               uint8_t report_format) {
    const int head = Print_SIA_Head(line, record, report_format);
    const int data = std::snprintf(
        line.data() + head, line.size() - static_cast<std::size_t>(head), "%.*s %.*s %.*s]",
        Field_Length(record.Qualifier_Event), record.Qualifier_Event,
        Field_Length(record.Group_Partition), record.Group_Partition,
        Field_Length(record.Zone_User), record.Zone_User);
    return Terminate(line, head + data);
}

} // namespace

char MLR2_Qualifier_Letter(char qualifier) {
    switch (qualifier) {
    case '1':
        return 'E'; // new event
    case '3':
        return 'R'; // restore
    case '6':
        return 'P'; // condition still present
    default:
        return qualifier;
    }
}

std::string_view Format_MLR2_Heartbeat(MLR2_Line& line, int8_t receiver_number) {
    int printed = std::snprintf(line.data(), line.size(), "1%.2d000           @    ",
                                static_cast<int>(receiver_number));
    return Terminate(line, printed);
}

std::string_view Format_MLR2_Report(MLR2_Line& line, const Event_Record& record,
                                    uint8_t report_format) {
    if (Is_SIA_Event(record)) return Format_SIA_Report(line, record, report_format);
    const int account_length = Field_Length(record.Account_Number);
    // Cut, two accounts would become one.
    if (account_length > MLR2_Contact_ID_Account_Width)
        return Format_Contact_ID_In_SIA_Form(line, record, report_format);
    char qualifier_event[sizeof record.Qualifier_Event];
    int qualifier_length = Field_Length(record.Qualifier_Event);
    std::memcpy(qualifier_event, record.Qualifier_Event, sizeof qualifier_event);
    qualifier_event[0] = MLR2_Qualifier_Letter(qualifier_event[0]);

    // The receiver value has at least two digits; the line value as many as it has (MLR2-DG)
    // or at least three (MLR2000).
    int printed =
        std::snprintf(line.data(), line.size(), "5%.2u%.*u 18%.*s%.*s%.*s%.*s",
                      Leading_Number(record.Receiver_Number), Line_Digits(report_format),
                      Leading_Number(record.Line_Number), account_length, record.Account_Number,
                      qualifier_length, qualifier_event, Field_Length(record.Group_Partition),
                      record.Group_Partition, Field_Length(record.Zone_User), record.Zone_User);
    return Terminate(line, printed);
}
