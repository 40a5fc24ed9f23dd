#pragma once
// The receiver's answer to one read from a panel, as the decoder sees it and as the answer
// builder writes it.
#include <cstdint>

enum DC9_Answer : uint8_t {
    Answer_None = 0,     // no frame recognised: nothing is answered
    Answer_ACK = 1,      // clear frame accepted
    Answer_Star_ACK = 2, // encrypted frame accepted
    Answer_NAK = 3,      // the receiver's clock (time synchronisation); never from the decoder
    Answer_DUH = 4,      // the frame is intact but its content is refused
};

// Which of the header's receiver and line fields the frame sent, digits or not: an answer
// echoes them as sent, an empty "L" as an empty "L". The default is a frame whose header was
// not read.
struct DC9_Header_Sent {
    bool Receiver = false;
    bool Line = false;
};
