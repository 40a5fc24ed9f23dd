#pragma once
// One panel connection as a byte stream of DC-09 frames. TCP delivers bytes, not messages: a
// frame may arrive in pieces, several frames may arrive in one read, and bytes that can never
// belong to a frame may come in between. The stream holds the bytes received but not yet taken
// out, in a buffer of fixed size, and hands out each complete frame, LF to CR, in the order of
// arrival; the decoder then reads one frame at a time.
//
// Finding a frame: it starts at a LF, followed by the CRC and the length (4 hex digits each, or
// the CRC as 2 raw bytes and the length as "0LLL" followed at once by the quote; see
// dc09_framing.h); the length is at most 0x0FFF; the message starts at the first '"' after the
// LF and its CR sits at quote + length (or at quote + length - 1 for a length that takes in the
// CR). The frame is found by its length alone: a binary CRC may hold a LF or a CR. A message
// never holds a LF, so a LF before that CR starts the next candidate. Zero bytes right after a
// frame's CR belong to it and are passed over without being counted as dropped. Until the bytes up
// to the CR are there, the stream waits for more. Bytes before a LF, and a LF whose fields are not
// hex, whose length is too long, or whose CR is not where the length says, are dropped up to the
// next LF. When the held bytes fill the buffer without making a frame, they are dropped as a whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class DC9_Frame_Stream {
  public:
    // The length field is 0LLL: at most 0x0FFF message bytes.
    static constexpr size_t Max_Message = 0x0FFF;
    // The longest frame is LF, 8 field digits, 0x0FFF message bytes and CR: 4105 bytes when the
    // quote follows the length field at once, as it does in every panel's frame. Rounded up to
    // 0x1100, which also leaves up to 247 bytes between the length field and the quote.
    static constexpr size_t Capacity = 0x1100;

    // Where the next read goes: the room after the bytes held. Never empty once every frame has
    // been taken out with Next_Frame.
    std::span<uint8_t> Free_Space();
    // n bytes were read into Free_Space().
    void Received(size_t n);

    // The next complete frame, LF to CR both included, taken out of the stream; empty when the
    // bytes held are not (yet) a complete frame. The caller may write into it (the decoder
    // does); it stays valid until the next Free_Space().
    std::span<uint8_t> Next_Frame();

    // Bytes dropped since the last call: skipped because no frame could start there, or an
    // overflow.
    size_t Take_Dropped();

    size_t Held() const { return end_ - begin_; }

  private:
    void Drop(size_t n);

    std::array<uint8_t, Capacity> bytes_;
    size_t begin_ = 0; // the held bytes are [begin_, end_)
    size_t end_ = 0;
    size_t dropped_ = 0;
    bool after_frame_ = false; // the last bytes taken out ended a frame: zero bytes may follow
};

// A datagram carries one frame and nothing else: its bytes, LF to CR, when the datagram is one
// frame in an accepted form with nothing after its CR but zero bytes; empty otherwise (junk).
// The frame is a part of the datagram's own bytes.
std::span<uint8_t> DC9_Datagram_Frame(std::span<uint8_t> datagram);
