#pragma once
// The lines the automation software reads, in the output layouts of a Sur-Gard receiver:
// heartbeat lines, Contact ID report lines and SIA report lines ("SIA protocol 2"), each ended
// by DC4 (0x14).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/event_record.h"

// A finished line is zero-terminated in this buffer; every byte before the zero is sent.
constexpr std::size_t MLR2_Line_Size = 256;
using MLR2_Line = std::array<char, MLR2_Line_Size>;

constexpr char MLR2_Terminator = 0x14;
// The automation software's one-byte answers; every other byte is no answer.
constexpr uint8_t MLR2_Ack = 0x06;
constexpr uint8_t MLR2_Nak = 0x15;

// Report_Format values. Any other value (255 when text was typed into the format box)
// falls back to the MLR2-DG layout.
enum : uint8_t {
    Report_Format_MLR2_DG = 0,
    Report_Format_MLR2000 = 1,
};

// The widest account the Contact ID line carries.
constexpr int MLR2_Contact_ID_Account_Width = 4;

// The Contact ID line's letter for a qualifier digit: "1" new event "E", "3" restore "R", "6"
// still present "P"; any other character stays as it is.
char MLR2_Qualifier_Letter(char qualifier);

// Writes the heartbeat line for the receiver number of the settings (Test_Rec_Nr, signed)
// and returns the bytes to send.
std::string_view Format_MLR2_Heartbeat(MLR2_Line& line, int8_t receiver_number);

// Writes the report line of one event in the layout of report_format and returns the bytes
// to send. The record is only read; its text fields are bounded by their widths, so a field
// without its zero byte cannot run into the next one.
//
// A SIA event goes out as "S", receiver, line, "[#", the whole account, "|", the function
// letter, "ri" and the area when the panel sent one, the event code, the zone or user number
// as sent, "]": "S011[#1234|Nri1BA15]". Receiver and line take the digits of the Contact ID
// line of the same layout.
//
// A Contact ID event whose account is longer than the Contact ID line's four characters goes
// out in that same SIA line with its account whole and the Contact ID data (qualifier digit
// and event code, group, zone, separated by spaces): "S011[#12345|1130 01 015]".
std::string_view Format_MLR2_Report(MLR2_Line& line, const Event_Record& record,
                                    uint8_t report_format);
