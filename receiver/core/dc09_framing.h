#pragma once
// How a DC-09 frame writes its CRC and length, read the same way by the stream that cuts frames
// out of a connection's bytes and by the decoder that checks them, and written back the same
// way in the answer.
//
// Most panels: LF, the CRC as 4 hex digits, the length as 4 hex digits, then the message from
// the first '"' after them, and the CR at quote + length. Some write the CRC as 2 raw bytes,
// high byte first, followed at once by the length as "0LLL" and the quote; those bytes may be
// anything, a LF or CR included, so such a frame is only found through its length. Some count
// the CR into the length and the CRC: the CR is then the last of the length bytes.
#include <cstddef>
#include <cstdint>

struct DC9_Frame_Form {
    bool Binary_Crc = false;  // the CRC as 2 raw bytes, the length as "0LLL"
    bool Crc_With_Cr = false; // the length and the CRC take in the CR

    bool operator==(const DC9_Frame_Form&) const = default;
};

// The fields after a frame's LF.
struct DC9_Frame_Head {
    enum class State : uint8_t {
        Complete,   // the fields are all there
        Incomplete, // what is there may be a start, the rest has not come
        Malformed,  // no frame starts at this LF
    };
    State What = State::Malformed;
    bool Binary_Crc = false;
    uint16_t Crc = 0;
    size_t Length = 0;
    // From the LF: a binary CRC's quote; with a hex CRC, where the search for the quote begins.
    size_t Quote = 0;
};

// Reads the fields of the frame whose LF is at[0]; held bytes from it are there. The binary
// form is told by "0LLL" and the quote at its place, where the hex form has a hex digit.
DC9_Frame_Head Read_DC9_Frame_Head(const uint8_t* at, size_t held);

// Where the CR of a message at quote of length bytes belongs (positions from the same origin),
// given the bytes held before end and the frame's CRC field: at quote + length, or, for a frame
// whose length takes in the CR, at quote + length - 1 when the CR stands there, not also at
// quote + length, and the CRC over the length bytes (the CR the last of them) is crc. A CR
// there with the byte after it not yet held ends the frame there: a panel that counts the CR
// sends nothing more and waits for its answer.
struct DC9_Cr_Place {
    size_t Cr = 0;
    bool With_Length = false; // the CR is the last of the length bytes
};
DC9_Cr_Place Place_DC9_Frame_Cr(const uint8_t* bytes, size_t quote, size_t length, size_t end,
                                uint16_t crc);
