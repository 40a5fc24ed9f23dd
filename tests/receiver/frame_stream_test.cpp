#include "receiver/core/frame_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/dc09_frame.h"

namespace {

// LF, CRC, length, the message and CR, with the length field off by length_delta.
std::string Frame(std::string_view message, int length_delta = 0) {
    std::string frame = Wrap_DC9_Message(message);
    char length[8];
    std::snprintf(length, sizeof length, "%04X", unsigned(int(message.size()) + length_delta));
    frame.replace(5, 4, length);
    return frame;
}

const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";
const std::string Event = "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r";
const std::string Link_Test_3 = Frame("\"NULL\"0003R1L1#1234[]");
constexpr size_t Capacity = DC9_Frame_Stream::Capacity;
// The link test with its CRC as 2 raw bytes and the length as "0LLL".
const std::string Binary_Link_Test = "\n\xE2\x5E"
                                     "0015\"NULL\"0001R1L1#1234[]\r";
// A binary CRC made of a CR and a LF: only the length says where the frame ends.
const std::string Binary_Cr_Lf = "\n\r\n"
                                 "0015\"NULL\"0001R1L1#2E6F[]\r";
// Length and CRC that take in the CR, in both forms.
const std::string Crc_With_Cr = "\n3DA20016\"NULL\"0001R1L1#1234[]\r";
const std::string Binary_Crc_With_Cr = "\n\x3D\xA2"
                                       "0016\"NULL\"0001R1L1#1234[]\r";
const std::string Zeros(3, '\0');

// What a stream made of a series of reads: the frames it handed out, in order, and what it
// dropped and still holds at the end.
struct Stream_Run {
    std::vector<std::string> Frames;
    size_t Dropped = 0;
    size_t Held = 0;
};

// Each read goes into the stream's free room; a read larger than the room arrives as several,
// as the socket would deliver it. After each read every complete frame is taken out.
Stream_Run Feed(DC9_Frame_Stream& stream, const std::vector<std::string>& reads) {
    Stream_Run run;
    for (std::string_view rest : reads) {
        do {
            const std::span<uint8_t> room = stream.Free_Space();
            EXPECT_FALSE(room.empty());
            const size_t n = std::min(room.size(), rest.size());
            std::memcpy(room.data(), rest.data(), n);
            stream.Received(n);
            rest.remove_prefix(n);
            for (std::span<uint8_t> frame = stream.Next_Frame(); !frame.empty();
                 frame = stream.Next_Frame())
                run.Frames.emplace_back(reinterpret_cast<const char*>(frame.data()), frame.size());
            EXPECT_LT(stream.Held(), Capacity) << "a full buffer without a frame is dropped";
        } while (!rest.empty());
    }
    run.Dropped = stream.Take_Dropped();
    run.Held = stream.Held();
    return run;
}

Stream_Run Feed(const std::vector<std::string>& reads) {
    DC9_Frame_Stream stream;
    return Feed(stream, reads);
}

// A message of exactly n bytes with a valid token, for frames at the size limits.
std::string Message_Of(size_t n) {
    std::string message = "\"NULL\"0001R1L1#1234[]";
    message.resize(n, 'x');
    return message;
}

// A frame with gap bytes between its length field and the opening quote.
std::string Frame_With_Gap(size_t gap, size_t message_size) {
    const std::string frame = Frame(Message_Of(message_size));
    return frame.substr(0, 9) + std::string(gap, ' ') + frame.substr(9);
}

struct Stream_Case {
    const char* Name;
    std::vector<std::string> Reads;
    std::vector<std::string> Frames;
    size_t Dropped;
    size_t Held;
};

std::vector<Stream_Case> Cases() {
    const std::string bad_crc = "\nE25F0015\"NULL\"0001R1L1#1234[]\r";
    // Its length reaches past the start of the link test behind it, whose LF it would swallow.
    const std::string long_length = "\nABCD0100\"NULL\"0009R1L1#1234[";
    const std::string overflow = "\n00000FFF" + std::string(Capacity - 9, 'A');
    const std::string max_frame = Frame(Message_Of(DC9_Frame_Stream::Max_Message));
    const std::string widest = Frame_With_Gap(Capacity - 4105, DC9_Frame_Stream::Max_Message);
    const std::string too_wide = Frame_With_Gap(Capacity - 4104, DC9_Frame_Stream::Max_Message);
    const std::string too_long = "\nE25E1000\"NULL\"0001R1L1#1234[]\r";
    return {
        {"WholeFrame", {Link_Test}, {Link_Test}, 0, 0},
        {"TwoFramesInOneRead", {Link_Test + Event}, {Link_Test, Event}, 0, 0},
        {"ThreeFramesInOneRead",
         {Link_Test + Event + Link_Test_3},
         {Link_Test, Event, Link_Test_3},
         0,
         0},
        {"FrameInThreeReads",
         {Link_Test.substr(0, 5), Link_Test.substr(5, 15), Link_Test.substr(20)},
         {Link_Test},
         0,
         0},
        {"SecondFrameCompletedByTheNextRead",
         {Link_Test + Event.substr(0, 30), Event.substr(30)},
         {Link_Test, Event},
         0,
         0},
        {"JunkThenFrame", {"hello" + Link_Test}, {Link_Test}, 5, 0},
        {"JunkReadThenFrameRead", {"hello", Link_Test}, {Link_Test}, 5, 0},
        {"TailOfAnEarlierFrameThenFrame", {"0001]\r" + Link_Test}, {Link_Test}, 6, 0},
        {"ZeroBytesThenFrame", {std::string("\0\0", 2) + Link_Test}, {Link_Test}, 2, 0},
        {"JunkAfterFrame", {Link_Test + "xyz"}, {Link_Test}, 3, 0},
        // The stream frames it; the decoder finds the CRC wrong and nothing is answered.
        {"BadCrcThenGood", {bad_crc + Link_Test}, {bad_crc, Link_Test}, 0, 0},
        {"LengthPastALaterFramesStart",
         {long_length + Link_Test},
         {Link_Test},
         long_length.size(),
         0},
        {"LengthPastALaterFrameThatComesInTheNextRead",
         {long_length, Link_Test},
         {Link_Test},
         long_length.size(),
         0},
        {"LengthOneTooLarge", {Frame(Message_Of(21), +1) + Event}, {Event}, 31, 0},
        {"LengthOneTooSmall", {Frame(Message_Of(21), -1) + Event}, {Event}, 31, 0},
        {"LowerCaseCrcField", {"\ne25e0015\"NULL\"0001R1L1#1234[]\r" + Event}, {Event}, 31, 0},
        {"LengthAboveTheLimit", {too_long + Event}, {Event}, too_long.size(), 0},
        {"LineFeedBeforeTheQuote", {"\n00000015 " + Link_Test}, {Link_Test}, 10, 0},
        {"PartialFrameIsHeld", {Link_Test.substr(0, 20)}, {}, 0, 20},
        {"PartialFieldsAreHeld", {"\nE25E"}, {}, 0, 5},
        {"LoneLineFeedIsHeld", {"abc\n"}, {}, 3, 1},
        {"NonHexFieldIsDroppedAtOnce", {"\nE25x"}, {}, 5, 0},
        {"LongestFrame", {max_frame}, {max_frame}, 0, 0},
        {"FrameFillingTheWholeBuffer", {widest}, {widest}, 0, 0},
        {"FrameOneByteWiderThanTheBuffer", {too_wide}, {}, too_wide.size(), 0},
        {"OverflowIsDroppedAndTheNextFrameTaken",
         {overflow, "more junk", Link_Test},
         {Link_Test},
         overflow.size() + 9,
         0},
        {"BinaryCrc", {Binary_Link_Test}, {Binary_Link_Test}, 0, 0},
        {"BinaryCrcOfCrAndLfThenFrame", {Binary_Cr_Lf + Event}, {Binary_Cr_Lf, Event}, 0, 0},
        {"BinaryCrcAfterJunkWithALineFeed", {"ab\ncd" + Binary_Cr_Lf}, {Binary_Cr_Lf}, 5, 0},
        {"CrcWithCrThenFrame", {Crc_With_Cr + Event}, {Crc_With_Cr, Event}, 0, 0},
        {"CrcWithCrAlone", {Crc_With_Cr}, {Crc_With_Cr}, 0, 0},
        {"BinaryCrcWithCr",
         {Binary_Crc_With_Cr + Link_Test},
         {Binary_Crc_With_Cr, Link_Test},
         0,
         0},
        // One byte too large and no CRC over the CR: not a frame, as before.
        {"LengthOneTooLargeIsNoFrameThatTakesInTheCr",
         {Frame(Message_Of(21), +1) + Event},
         {Event},
         31,
         0},
        {"BinaryCrcWithoutTheQuoteAtItsPlace",
         {"\n\r\n0015 \"NULL\"0001R1L1#2E6F[]\r" + Event},
         {Event},
         30,
         0},
        {"BinaryLengthTooLong",
         {"\n\xE2\x5E"
          "0016\"NULL\"0001R1L1#1234[]\r" +
          Event},
         {Event},
         29,
         0},
        {"PartialBinaryFieldsAreHeld", {"\n\r\n001"}, {}, 0, 6},
        {"ZerosAfterTheCr", {Link_Test + Zeros + Event}, {Link_Test, Event}, 0, 0},
        {"ZerosAfterTheCrInTheirOwnRead",
         {Link_Test, Zeros, Zeros, Event},
         {Link_Test, Event},
         0,
         0},
        {"ZerosAfterABinaryCrcFrame", {Binary_Cr_Lf + Zeros}, {Binary_Cr_Lf}, 0, 0},
        {"ZerosAfterJunkAreJunk", {Link_Test + "x" + Zeros + Event}, {Link_Test, Event}, 4, 0},
        {"OverflowInOneLargeRead",
         {overflow + std::string(5000, 'A') + Link_Test},
         {Link_Test},
         overflow.size() + 5000,
         0},
    };
}

class Stream_Table : public testing::TestWithParam<Stream_Case> {};

TEST_P(Stream_Table, FramesInOrder) {
    const Stream_Case& c = GetParam();
    const Stream_Run run = Feed(c.Reads);
    EXPECT_EQ(run.Frames, c.Frames);
    EXPECT_EQ(run.Dropped, c.Dropped);
    EXPECT_EQ(run.Held, c.Held);
}

INSTANTIATE_TEST_SUITE_P(Streams, Stream_Table, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Stream_Case>& instance) {
                             return std::string(instance.param.Name);
                         });

// Every form of frame, alone and followed by another, split at every byte.
const std::string Forms[] = {Link_Test, Binary_Link_Test, Binary_Cr_Lf, Crc_With_Cr,
                             Binary_Crc_With_Cr};

TEST(Frame_Stream, FrameSplitAtEveryByte) {
    for (const std::string& frame : Forms) {
        for (size_t at = 1; at < frame.size(); ++at) {
            const Stream_Run run = Feed({frame.substr(0, at), frame.substr(at)});
            EXPECT_EQ(run.Frames, std::vector<std::string>{frame}) << "split at " << at;
            EXPECT_EQ(run.Dropped, 0u) << "split at " << at;
        }
    }
}

TEST(Frame_Stream, TwoJoinedFramesSplitAtEveryByte) {
    for (const std::string& frame : Forms) {
        for (const std::string& tail : {std::string(), Zeros}) {
            const std::string both = frame + tail + Event;
            for (size_t at = 1; at < both.size(); ++at) {
                const Stream_Run run = Feed({both.substr(0, at), both.substr(at)});
                EXPECT_EQ(run.Frames, (std::vector<std::string>{frame, Event}))
                    << "split at " << at;
                EXPECT_EQ(run.Dropped, 0u) << "split at " << at;
            }
        }
    }
}

TEST(Frame_Stream, FrameDeliveredByteByByte) {
    std::vector<std::string> reads;
    for (const char c : Event)
        reads.emplace_back(1, c);
    EXPECT_EQ(Feed(reads).Frames, std::vector<std::string>{Event});
}

TEST(Frame_Stream, RoomComesBackOnceTheFramesAreTakenOut) {
    DC9_Frame_Stream stream;
    EXPECT_EQ(stream.Free_Space().size(), Capacity);
    Feed(stream, {Link_Test + Event.substr(0, 10)});
    EXPECT_EQ(stream.Free_Space().size(), Capacity - 10) << "the partial frame moved to the front";
    Feed(stream, {Event.substr(10)});
    EXPECT_EQ(stream.Free_Space().size(), Capacity);
}

// Random bytes with frames among them: the held bytes stay within the buffer, everything handed
// out is a frame, LF to CR, and every frame between the junk is found.
TEST(Frame_Stream, RandomBytesStayBoundedAndFramesAmongThemAreFound) {
    std::minstd_rand random(11);
    std::string bytes;
    size_t planted = 0;
    for (int block = 0; block < 400; ++block) {
        const size_t junk = random() % 3000;
        for (size_t k = 0; k < junk; ++k)
            bytes += char(random() % 256);
        // A LF before a candidate's CR ends the candidate: the junk cannot swallow the frame.
        bytes += Link_Test;
        ++planted;
    }
    std::vector<std::string> reads;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = 1 + random() % 6000;
        reads.push_back(bytes.substr(at, n));
        at += n;
    }
    const Stream_Run run = Feed(reads);
    size_t found = 0;
    for (const std::string& frame : run.Frames) {
        EXPECT_EQ(frame.front(), '\n');
        EXPECT_EQ(frame.back(), '\r');
        EXPECT_LE(frame.size(), Capacity);
        found += frame == Link_Test;
    }
    EXPECT_EQ(found, planted);
}

// A datagram is one frame: the frame it holds, or "" for junk.
struct Datagram_Case {
    const char* Name;
    std::string Datagram;
    std::string Frame;
};

std::vector<Datagram_Case> Datagram_Cases() {
    const std::string longest =
        Frame(std::string(1, '"') + std::string(DC9_Frame_Stream::Max_Message - 1, 'x'));
    return {
        {"LinkTest", Link_Test, Link_Test},
        {"Event", Event, Event},
        {"BinaryCrc", Binary_Link_Test, Binary_Link_Test},
        {"BinaryCrcOfCrAndLf", Binary_Cr_Lf, Binary_Cr_Lf},
        {"CrcWithCr", Crc_With_Cr, Crc_With_Cr},
        {"BinaryCrcWithCr", Binary_Crc_With_Cr, Binary_Crc_With_Cr},
        {"ZerosAfterTheCr", Link_Test + Zeros, Link_Test},
        {"ZerosAfterABinaryCrcWithCr", Binary_Crc_With_Cr + Zeros, Binary_Crc_With_Cr},
        {"LongestFrame", longest, longest},
        {"Empty", "", ""},
        {"OnlyZeros", Zeros, ""},
        {"TwoFrames", Link_Test + Event, ""},
        {"ZerosThenAFrame", Link_Test + Zeros + Event, ""},
        {"BytesBefore", "x" + Link_Test, ""},
        {"ZeroBefore", std::string(1, '\0') + Link_Test, ""},
        {"BytesAfter", Link_Test + "x", ""},
        {"LineFeedAfter", Link_Test + "\n", ""},
        {"CrMissing", Link_Test.substr(0, Link_Test.size() - 1), ""},
        {"CutInTheHead", Link_Test.substr(0, 6), ""},
        {"LengthTooShort", Frame("\"NULL\"0001R1L1#1234[]", -1), ""},
        {"LengthTooLong", Frame("\"NULL\"0001R1L1#1234[]", 1), ""},
        {"LineFeedInTheMessage", Frame("\"NULL\"0001R1L1\n1234[]"), ""},
        {"OverTheLargestFrame", Link_Test + std::string(DC9_Frame_Stream::Capacity, '\0'), ""},
    };
}

class Datagram_Table : public testing::TestWithParam<Datagram_Case> {};

TEST_P(Datagram_Table, OneFrameOrJunk) {
    std::string bytes = GetParam().Datagram;
    const std::span<uint8_t> datagram(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    const std::span<uint8_t> frame = DC9_Datagram_Frame(datagram);
    EXPECT_EQ(std::string(frame.begin(), frame.end()), GetParam().Frame);
    if (!frame.empty()) {
        EXPECT_EQ(frame.data(), datagram.data()); // in place, from the first byte
    }
}

INSTANTIATE_TEST_SUITE_P(Datagrams, Datagram_Table, testing::ValuesIn(Datagram_Cases()),
                         [](const testing::TestParamInfo<Datagram_Case>& instance) {
                             return std::string(instance.param.Name);
                         });

} // namespace
