// libFuzzer target of the DC-09 frame decoder: any bytes, exactly as long as the input (no
// zero byte after them), decoded with encryption off and with each key size, with "SIA-DCS"
// accepted and (with encryption off) refused; every accepted or refused frame is answered too,
// and each SIA event of an accepted frame is made into its record and its automation line.
// The sanitizers catch any access outside the buffers.
// Since nearly every mutation breaks the CRC, each input is also decoded once more with its
// CRC and length fields made right, so that the fuzzer reaches past them. The input also goes
// through a connection's frame stream in reads of a size its first byte chooses: every frame
// handed out runs from a LF to a CR within the bound, and the held bytes stay within it. As a
// datagram, the input is one frame from its first byte, followed by nothing but zero bytes, or
// junk.
#include "automation/core/mlr2_format.h"
#include "receiver/core/dc09_crc.h"
#include "receiver/core/dc09_decoder.h"
#include "receiver/core/dc09_response.h"
#include "receiver/core/frame_stream.h"
#include "receiver/core/panel_stream.h"
#include "receiver/core/sia_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The key the encrypted seeds were made with: bytes 0x00 to 0x1F.
const uint8_t Key[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// The receiver's clock: the time that the timestamped encrypted seeds carry, 12:00:00 on
// 2 January 2024 UTC.
constexpr int64_t Frame_Clock = 1704196800;

template <size_t N> void Require_Terminated(const char (&field)[N]) {
    if (std::memchr(field, 0, N) == nullptr) std::abort();
}

// Rewrites the CRC and length after the first LF for the message from the first '"' to the
// first CR after it. False when the text has no such frame.
bool Repair(std::vector<uint8_t>& text) {
    const char* hex = "0123456789ABCDEF";
    auto begin = text.begin();
    auto lf = std::find(begin, text.end(), '\n');
    if (text.end() - lf < 10) return false;
    auto quote = std::find(lf + 9, text.end(), '"');
    auto cr = std::find(quote, text.end(), '\r');
    if (cr == text.end() || cr - quote > 0xFFFF) return false;
    const size_t length = size_t(cr - quote);
    const uint16_t crc = DC9_Crc16(&*quote, length);
    for (int k = 0; k < 4; ++k) {
        lf[1 + k] = uint8_t(hex[(crc >> (12 - 4 * k)) & 15]);
        lf[5 + k] = uint8_t(hex[(length >> (12 - 4 * k)) & 15]);
    }
    return true;
}

bool Is_Upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Each event as the parser promises it, then as a record and as the line that forwards it.
void Check_SIA_Events(const SIA_Events& events, const Event_Record& record) {
    if (events.Count > SIA_Max_Events) std::abort();
    for (size_t k = 0; k < events.Count; ++k) {
        const SIA_Event& event = events.Event[k];
        if (!Is_SIA_Function(event.Function) || event.Code.size() != 2 ||
            !Is_Upper(event.Code[0]) || !Is_Upper(event.Code[1]) ||
            event.Area.size() > SIA_Area_Digits || event.Number.size() > SIA_Number_Digits)
            std::abort();
        Event_Record sia_record = record;
        Put_SIA_Event(sia_record, event);
        Require_Terminated(sia_record.Qualifier_Event);
        Require_Terminated(sia_record.Group_Partition);
        Require_Terminated(sia_record.Zone_User);
        for (uint8_t report_format : {0, 1}) {
            MLR2_Line line;
            const std::string_view sent = Format_MLR2_Report(line, sia_record, report_format);
            if (sent.empty() || sent.size() >= line.size() || sent.back() != MLR2_Terminator)
                std::abort();
        }
    }
}

// aes_mode 4: encryption off with "SIA-DCS" refused.
void Decode_And_Answer(const std::vector<uint8_t>& input) {
    for (uint8_t mode = 0; mode <= 4; ++mode) {
        const uint8_t aes_mode = mode == 4 ? 0 : mode;
        std::vector<uint8_t> text = input;
        Event_Record record{};
        char extended[DC9_Extended_Data_Size] = {};
        int32_t sequence = -1;
        SIA_Events events;
        events.Count = SIA_Max_Events + 1; // the decoder must set it
        const DC9_Answer answer = Decode_DC9_Frame(text, record, extended, sequence, aes_mode, Key,
                                                   Frame_Clock, mode == 4 ? nullptr : &events);
        if (answer != Answer_None && answer != Answer_ACK && answer != Answer_Star_ACK &&
            answer != Answer_NAK && answer != Answer_DUH)
            std::abort();
        // Only an encrypted frame is held against the clock, and only with a key.
        if ((answer == Answer_Star_ACK || answer == Answer_NAK) && aes_mode == 0) std::abort();
        if (mode != 4) {
            if (events.Count != 0 && answer != Answer_ACK && answer != Answer_Star_ACK)
                std::abort();
            Check_SIA_Events(events, record);
        }
        if (sequence < 0 || sequence > 9999) std::abort();
        if (answer == Answer_Star_ACK && aes_mode == 0) std::abort();
        Require_Terminated(record.Receiver_Number);
        Require_Terminated(record.Line_Number);
        Require_Terminated(record.Account_Number);
        Require_Terminated(record.Qualifier_Event);
        Require_Terminated(record.Group_Partition);
        Require_Terminated(record.Zone_User);
        if (answer == Answer_None) continue;

        char out[DC9_Response_Size];
        const size_t n =
            Build_DC9_Response(answer, record, sequence, aes_mode, Key, record.Time_Received, out);
        if (n == 0 || n >= DC9_Response_Size || out[n] != 0 || out[0] != '\n' || out[n - 1] != '\r')
            std::abort();
        // The same answer in the other forms a panel may ask for.
        for (const DC9_Frame_Form form : {DC9_Frame_Form{true, false}, DC9_Frame_Form{false, true},
                                          DC9_Frame_Form{true, true}}) {
            char copy[DC9_Response_Size];
            std::memcpy(copy, out, n + 1);
            const size_t m = Frame_DC9_Answer(copy, n - 10, form);
            if (m >= DC9_Response_Size || copy[m] != 0 || copy[0] != '\n' || copy[m - 1] != '\r')
                std::abort();
        }
    }
}

// LF, a binary CRC (2 bytes), the length ("0LLL"), a message of one byte, CR: the stream may
// give it, and the decoder must refuse it safely.
constexpr size_t Shortest_Frame = 9;

void Stream(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const size_t piece = 1 + size_t(data[0]) * 67; // 1 to 17086 bytes a read
    Panel_Stream stream;
    for (size_t at = 1; at < size;) {
        const std::span<uint8_t> room = stream.Free_Space();
        if (room.empty()) std::abort();
        const size_t n = std::min({piece, room.size(), size - at});
        std::memcpy(room.data(), data + at, n);
        at += n;
        stream.Take_In_Read(n, [](std::span<uint8_t> frame) {
            if (frame.size() < Shortest_Frame || frame.size() > DC9_Frame_Stream::Capacity ||
                frame.front() != '\n' || frame.back() != '\r')
                std::abort();
            Event_Record record{};
            char extended[DC9_Extended_Data_Size] = {};
            int32_t sequence = 0;
            return Decode_DC9_Frame(frame, record, extended, sequence, 0, Key, Frame_Clock) ==
                           Answer_None
                       ? Frame_Taken::Unrecognised
                       : Frame_Taken::Recognised;
        });
        if (stream.Held() >= DC9_Frame_Stream::Capacity) std::abort();
    }
}

void Datagram(const uint8_t* data, size_t size) {
    std::vector<uint8_t> datagram(data, data + size);
    const std::span<uint8_t> frame = DC9_Datagram_Frame(datagram);
    if (frame.empty()) return;
    if (frame.data() != datagram.data() || frame.size() < Shortest_Frame || frame.back() != '\r' ||
        std::any_of(datagram.begin() + ptrdiff_t(frame.size()), datagram.end(),
                    [](uint8_t byte) { return byte != 0; }))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream(data, size);
    Datagram(data, size);
    std::vector<uint8_t> input(data, data + size);
    Decode_And_Answer(input);
    if (Repair(input)) Decode_And_Answer(input);
    return 0;
}
