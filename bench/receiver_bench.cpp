// The receiver's per-frame work: decoding clear and encrypted frames, cutting a connection's
// bytes into frames, building the answers, and the AES contexts underneath (set up once per key,
// as the receiver keeps them).
#include "receiver/core/aes.h"
#include "receiver/core/aes_contexts.h"
#include "receiver/core/dc09_crc.h"
#include "receiver/core/dc09_decoder.h"
#include "receiver/core/dc09_response.h"
#include "receiver/core/panel_stream.h"
#include "receiver/core/repeat_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t Key[32] = {0x60, 0x3D, 0xEB, 0x10, 0x15, 0xCA, 0x71, 0xBE, 0x2B, 0x73, 0xAE,
                         0xF0, 0x85, 0x7D, 0x77, 0x81, 0x1F, 0x35, 0x2C, 0x07, 0x3B, 0x61,
                         0x08, 0xD7, 0x2D, 0x98, 0x10, 0xA3, 0x09, 0x14, 0xDF, 0xF4};

constexpr int64_t Noon_2_January_2024 = 1704196800;

std::string Frame(const std::string& message) {
    char head[16];
    std::snprintf(head, sizeof head, "\n%04X%04X",
                  DC9_Crc16(reinterpret_cast<const uint8_t*>(message.data()), message.size()),
                  unsigned(message.size()));
    return head + message + "\r";
}

// An encrypted event as a panel sends it: pad, "|", the event, extended data and timestamp.
std::string Encrypted_Event(uint8_t aes_mode) {
    const std::string after_bar = "#1234|1130 01 015][Q87]_12:00:00,01-02-2024";
    const size_t length = after_bar.size() + 1;
    std::string plain(((length + 16) & ~size_t(15)) - length, 'P');
    plain += "|" + after_bar;
    AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size() / 16, Key,
                    AES_Key_Bits(aes_mode));
    std::string hex;
    for (unsigned char b : plain) {
        hex += "0123456789ABCDEF"[b >> 4];
        hex += "0123456789ABCDEF"[b & 15];
    }
    return Frame("\"*ADM-CID\"0002R1L1#1234[" + hex);
}

// The time zone is fixed by TZ unless system_zone is set: without TZ the C library looks at
// /etc/localtime again (a file status call) on every local-time conversion.
void Set_Zone(bool system_zone) {
    if (system_zone)
        unsetenv("TZ");
    else
        setenv("TZ", "UTC0", 1);
    tzset();
}

// One frame decoded with the zeroed record the receiver makes, the receiver's clock at the
// time of the encrypted frames, and the key's context kept from frame to frame.
DC9_Answer Decode_Frame(std::span<uint8_t> text, uint8_t aes_mode) {
    static AES_Contexts ciphers;
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence;
    DC9_Key key{aes_mode, Key};
    DC9_Clock clock{Noon_2_January_2024, std::nullopt};
    const DC9_Answer answer =
        Decode_DC9_Frame(text, record, extended, sequence, key, nullptr, ciphers, clock);
    benchmark::DoNotOptimize(record);
    return answer;
}

// One read decoded, with the copy of the read.
void Decode(benchmark::State& state, const std::string& frame, uint8_t aes_mode,
            DC9_Answer expected, bool system_zone = false) {
    Set_Zone(system_zone);
    std::vector<uint8_t> text(frame.size());
    for (auto _ : state) {
        std::memcpy(text.data(), frame.data(), frame.size());
        if (Decode_Frame(text, aes_mode) != expected) state.SkipWithError("unexpected answer");
    }
}

void BM_Decode_Clear_Link_Test(benchmark::State& state) {
    Decode(state, "\nE25E0015\"NULL\"0001R1L1#1234[]\r", 0, Answer_ACK);
}
void BM_Decode_Clear_Event(benchmark::State& state) {
    Decode(state, "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r", 0, Answer_ACK);
}
void BM_Decode_Clear_Event_With_Timestamp(benchmark::State& state) {
    Decode(state, Frame("\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015][Q87]_12:00:00,01-02-2024"), 0,
           Answer_ACK);
}
void BM_Decode_Encrypted_Event_AES128(benchmark::State& state) {
    Decode(state, Encrypted_Event(1), 1, Answer_Star_ACK);
}
void BM_Decode_Encrypted_Event_AES256(benchmark::State& state) {
    Decode(state, Encrypted_Event(3), 3, Answer_Star_ACK);
}
void BM_Decode_Encrypted_Event_AES256_TZ_Unset(benchmark::State& state) {
    Decode(state, Encrypted_Event(3), 3, Answer_Star_ACK, true);
}
BENCHMARK(BM_Decode_Clear_Link_Test);
BENCHMARK(BM_Decode_Clear_Event);
BENCHMARK(BM_Decode_Clear_Event_With_Timestamp);
BENCHMARK(BM_Decode_Encrypted_Event_AES128);
BENCHMARK(BM_Decode_Encrypted_Event_AES256);
BENCHMARK(BM_Decode_Encrypted_Event_AES256_TZ_Unset);

// What the repeat rule adds to an event frame's intake: the frame's key over its header fields
// and data, the look-up and, for a new frame, its entry; from a table filled with
// state.range(0) other frames (a busy site's last 10 minutes).
void BM_Repeat_Table_New_Event(benchmark::State& state) {
    Repeat_Table table(Random_Repeat_Secret());
    for (int64_t k = 0; k < state.range(0); ++k)
        table.Remember(uint64_t(k) * 0x9E3779B97F4A7C15ULL, 1000);
    Event_Record record{};
    std::memcpy(record.Account_Number, "1234", 5);
    std::memcpy(record.Receiver_Number, "1", 2);
    std::memcpy(record.Line_Number, "1", 2);
    const std::string data = "#1234|1130 01 015][Q87]";
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    int32_t sequence = 0;
    for (auto _ : state) {
        sequence = sequence % 9999 + 1;
        const uint64_t key = table.Key_Of(record, sequence, Answer_ACK, bytes);
        if (!table.Stored_At(key, 1001)) table.Remember(key, 1001);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Repeat_Table_New_Event)->Arg(0)->Arg(int64_t(Repeat_Table_Entries));

// Reads through a connection's stream, each frame decoded: with one whole link test per read,
// what the stream adds to BM_Decode_Clear_Link_Test; with state.range(0) frames joined in one
// read, the time per frame.
void BM_Stream_Clear_Link_Tests(benchmark::State& state) {
    Set_Zone(false);
    std::string read;
    for (int64_t k = 0; k < state.range(0); ++k)
        read += "\nE25E0015\"NULL\"0001R1L1#1234[]\r";
    Panel_Stream stream;
    for (auto _ : state) {
        const std::span<uint8_t> room = stream.Free_Space();
        std::memcpy(room.data(), read.data(), read.size());
        stream.Take_In_Read(read.size(), [&](std::span<uint8_t> frame) {
            if (Decode_Frame(frame, 0) != Answer_ACK) state.SkipWithError("unexpected answer");
            return Frame_Taken::Recognised;
        });
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Stream_Clear_Link_Tests)->Arg(1)->Arg(16);

// Random bytes through a connection's stream in reads of 4 KiB, all of them dropped.
void BM_Stream_Junk(benchmark::State& state) {
    std::minstd_rand random(5);
    std::string junk(1 << 20, '\0');
    for (char& c : junk)
        c = char(random() >> 8);
    Panel_Stream stream;
    size_t at = 0;
    for (auto _ : state) {
        const std::span<uint8_t> room = stream.Free_Space();
        const size_t n = std::min<size_t>(room.size(), 4096);
        at = (at + 4099) % (junk.size() - n);
        std::memcpy(room.data(), junk.data() + at, n);
        stream.Take_In_Read(n, [](std::span<uint8_t>) { return Frame_Taken::Unrecognised; });
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Stream_Junk);

Event_Record Decoded_Record(int64_t time_received) {
    Event_Record record{};
    std::memcpy(record.Receiver_Number, "1", 2);
    std::memcpy(record.Line_Number, "1", 2);
    std::memcpy(record.Account_Number, "1234", 5);
    record.Time_Received = time_received;
    return record;
}

void Build(benchmark::State& state, DC9_Answer answer, uint8_t aes_mode, int64_t time_received) {
    const Event_Record record = Decoded_Record(time_received);
    AES_Context cipher(Key, AES_Key_Bits(aes_mode));
    char out[DC9_Response_Size];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Build_DC9_Response(answer, record, 1, &cipher, Noon_2_January_2024, out));
        benchmark::ClobberMemory();
    }
}

void BM_Build_ACK(benchmark::State& state) {
    Build(state, Answer_ACK, 0, 0);
}
void BM_Build_ACK_With_Time(benchmark::State& state) {
    Build(state, Answer_ACK, 0, 1);
}
void BM_Build_Star_ACK_AES128(benchmark::State& state) {
    Build(state, Answer_Star_ACK, 1, 1);
}
void BM_Build_Star_ACK_AES256(benchmark::State& state) {
    Build(state, Answer_Star_ACK, 3, 1);
}
BENCHMARK(BM_Build_ACK);
BENCHMARK(BM_Build_ACK_With_Time);
BENCHMARK(BM_Build_Star_ACK_AES128);
BENCHMARK(BM_Build_Star_ACK_AES256);

// state.range(0): key bits. Setting up a key: once per key change in the receiver.
void BM_AES_Context_Setup(benchmark::State& state) {
    for (auto _ : state) {
        AES_Context cipher(Key, int(state.range(0)));
        benchmark::DoNotOptimize(&cipher);
    }
}
// The chain of one frame: restarted from the zero vector, over the 2 blocks of a "*ACK".
void BM_AES_CBC_Encrypt_2_Blocks(benchmark::State& state) {
    AES_Context cipher(Key, int(state.range(0)));
    uint8_t blocks[32] = {};
    for (auto _ : state) {
        if (!cipher.CBC_Encrypt(blocks, 2)) state.SkipWithError("the cipher failed");
        benchmark::ClobberMemory();
    }
}
void BM_AES_CBC_Decrypt_2_Blocks(benchmark::State& state) {
    AES_Context cipher(Key, int(state.range(0)));
    uint8_t blocks[32] = {};
    for (auto _ : state) {
        if (!cipher.CBC_Decrypt(blocks, 2)) state.SkipWithError("the cipher failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AES_Context_Setup)->Arg(128)->Arg(192)->Arg(256);
BENCHMARK(BM_AES_CBC_Encrypt_2_Blocks)->Arg(128)->Arg(192)->Arg(256);
BENCHMARK(BM_AES_CBC_Decrypt_2_Blocks)->Arg(128)->Arg(192)->Arg(256);

} // namespace
