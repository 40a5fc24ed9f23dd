#pragma once
// A panel connection's bytes as the receiver takes them in, read by read: the frames of its
// stream one after another, in the order received, and the bytes that hold no frame reported
// once per burst rather than once per read. A connection that only sends such bytes gets one
// "Unrecognised data" line and one short countdown, which then closes it; a countdown armed
// again by every read would keep it open for as long as it sends. Per connection.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "receiver/core/frame_stream.h"

// What became of one frame taken in.
enum class Frame_Taken : uint8_t {
    Unrecognised, // decoded to nothing: not answered
    Recognised,   // answered (or refused, or held back by a full ring) as a frame
    Stop,         // the connection is to be closed: no further frame is taken in
};

// What the read came to once its frames were taken in.
enum class Read_Taken : uint8_t {
    Done,
    Burst_Begins, // bytes dropped, no frame recognised: report it and arm the short countdown
    Stopped,      // a frame said Stop
};

class Panel_Stream {
  public:
    using Take_In = std::function<Frame_Taken(std::span<uint8_t> frame)>;

    // Where the next read goes (never empty between reads).
    std::span<uint8_t> Free_Space() { return frames_.Free_Space(); }

    // n bytes were read into Free_Space(): hands every complete frame to take_in, in order.
    // A burst begins with the first read that drops bytes (no frame can start there, the held
    // bytes overflowed, or a frame decoded to nothing) while none of its frames is recognised;
    // it lasts until a frame is recognised. A partial frame is waited for and counts as neither.
    Read_Taken Take_In_Read(size_t n, const Take_In& take_in);

    size_t Held() const { return frames_.Held(); }

  private:
    DC9_Frame_Stream frames_;
    bool in_burst_ = false;
};
