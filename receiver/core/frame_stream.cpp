#include "receiver/core/frame_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "receiver/core/dc09_hex.h"

namespace {

enum class Candidate : uint8_t { Frame, Wait, Not_A_Frame };

struct Look {
    Candidate What;
    size_t Size = 0; // Frame: its bytes, LF to CR
};

// What the held bytes at (starting with a LF, held of them) are: a complete frame, the start of
// one whose rest has not come yet, or no frame at all.
Look Look_At(const uint8_t* at, size_t held) {
    // CRC and length. A digit that has not come yet is waited for; one that is not hex ends it.
    size_t length = 0;
    for (size_t k = 1; k <= 8; ++k) {
        if (k >= held) return {Candidate::Wait};
        const int digit = DC9_Hex_Value(at[k]);
        if (digit < 0) return {Candidate::Not_A_Frame};
        if (k > 4) length = length * 16 + size_t(digit);
    }
    if (length > DC9_Frame_Stream::Max_Message) return {Candidate::Not_A_Frame};

    // The message starts at the first quote; a LF before it starts another candidate.
    size_t quote = 9;
    while (quote < held && at[quote] != '"') {
        if (at[quote] == '\n') return {Candidate::Not_A_Frame};
        ++quote;
    }
    if (quote == held) return {Candidate::Wait};
    const size_t cr = quote + length;
    if (cr >= DC9_Frame_Stream::Capacity) return {Candidate::Not_A_Frame}; // could never be held

    // A message holds no LF: one up to where the CR belongs starts the next candidate. This is
    // what finds a frame whose start lies inside a length that points past it.
    const uint8_t* const seen = at + std::min(cr + 1, held);
    if (std::find(at + quote + 1, seen, '\n') != seen) return {Candidate::Not_A_Frame};
    if (cr >= held) return {Candidate::Wait};
    if (at[cr] != '\r') return {Candidate::Not_A_Frame};
    return {Candidate::Frame, cr + 1};
}

} // namespace

std::span<uint8_t> DC9_Frame_Stream::Free_Space() {
    if (begin_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + begin_, Held());
        end_ -= begin_;
        begin_ = 0;
    }
    return std::span(bytes_.data() + end_, Capacity - end_);
}

void DC9_Frame_Stream::Received(size_t n) {
    end_ = std::min(end_ + n, Capacity);
}

size_t DC9_Frame_Stream::Take_Dropped() {
    return std::exchange(dropped_, 0);
}

void DC9_Frame_Stream::Drop(size_t n) {
    dropped_ += n;
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
}

std::span<uint8_t> DC9_Frame_Stream::Next_Frame() {
    while (begin_ < end_) {
        uint8_t* const at = bytes_.data() + begin_;
        const size_t held = Held();
        // Up to the next LF (the first one when the held bytes do not start with one).
        const size_t from = at[0] == '\n' ? 1 : 0;
        const Look look = from == 0 ? Look{Candidate::Not_A_Frame} : Look_At(at, held);
        switch (look.What) {
        case Candidate::Frame:
            begin_ += look.Size;
            if (begin_ == end_) begin_ = end_ = 0; // the frame stays where it is until a read
            return std::span(at, look.Size);
        case Candidate::Wait:
            // Held bytes that fill the buffer without a frame never become one.
            if (held < Capacity) return {};
            Drop(held);
            break;
        case Candidate::Not_A_Frame: {
            const void* next = std::memchr(at + from, '\n', held - from);
            Drop(next ? size_t(static_cast<const uint8_t*>(next) - at) : held);
            break;
        }
        }
    }
    return {};
}
