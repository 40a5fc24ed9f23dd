#include "receiver/core/frame_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "receiver/core/dc09_framing.h"

namespace {

enum class Candidate : uint8_t { Frame, Wait, Not_A_Frame };

struct Look {
    Candidate What;
    size_t Size = 0; // Frame: its bytes, LF to CR
};

// What the held bytes at (starting with a LF, held of them) are: a complete frame, the start of
// one whose rest has not come yet, or no frame at all.
Look Look_At(const uint8_t* at, size_t held) {
    const DC9_Frame_Head head = Read_DC9_Frame_Head(at, held);
    if (head.What == DC9_Frame_Head::State::Incomplete) return {Candidate::Wait};
    if (head.What == DC9_Frame_Head::State::Malformed ||
        head.Length > DC9_Frame_Stream::Max_Message)
        return {Candidate::Not_A_Frame};

    // The message starts at the first quote (a binary CRC's at once); a LF before it starts
    // another candidate.
    size_t quote = head.Quote;
    while (!head.Binary_Crc && quote < held && at[quote] != '"') {
        if (at[quote] == '\n') return {Candidate::Not_A_Frame};
        ++quote;
    }
    if (quote == held) return {Candidate::Wait};
    if (quote + head.Length >= DC9_Frame_Stream::Capacity)
        return {Candidate::Not_A_Frame}; // could never be held
    const size_t cr = Place_DC9_Frame_Cr(at, quote, head.Length, held, head.Crc).Cr;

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
        if (after_frame_) {
            // Zero bytes after a frame's CR are some panels' way of ending it: part of that
            // frame, not bytes without a frame.
            while (begin_ < end_ && bytes_[begin_] == 0)
                ++begin_;
            if (begin_ == end_) {
                begin_ = end_ = 0;
                break;
            }
            after_frame_ = false;
        }
        uint8_t* const at = bytes_.data() + begin_;
        const size_t held = Held();
        // Up to the next LF (the first one when the held bytes do not start with one).
        const size_t from = at[0] == '\n' ? 1 : 0;
        const Look look = from == 0 ? Look{Candidate::Not_A_Frame} : Look_At(at, held);
        switch (look.What) {
        case Candidate::Frame:
            begin_ += look.Size;
            if (begin_ == end_) begin_ = end_ = 0; // the frame stays where it is until a read
            after_frame_ = true;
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

std::span<uint8_t> DC9_Datagram_Frame(std::span<uint8_t> datagram) {
    if (datagram.empty() || datagram.size() > DC9_Frame_Stream::Capacity || datagram[0] != '\n')
        return {};
    const Look look = Look_At(datagram.data(), datagram.size());
    if (look.What != Candidate::Frame) return {};
    const std::span<uint8_t> after = datagram.subspan(look.Size);
    if (std::any_of(after.begin(), after.end(), [](uint8_t byte) { return byte != 0; })) return {};
    return datagram.first(look.Size);
}
