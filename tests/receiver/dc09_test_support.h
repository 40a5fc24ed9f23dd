#pragma once
// Helpers of the DC-09 core tests: frames with their CRC and length, hex texts, and the
// independent AES (python3's `cryptography` package and `openssl enc`) run as processes.
#include "receiver/core/aes.h"
#include "receiver/core/dc09_crc.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace dc09_test {

// 12:00:00 on 2 January 2024, UTC.
constexpr int64_t Noon_2_January_2024 = 1704196800;

// The key of the tests: 32 different bytes; AES-128 uses the first 16, AES-192 the first 24.
inline const std::array<uint8_t, 32> Key = [] {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0xA5 ^ (i * 37));
    return key;
}();

inline std::string Hex(const void* data, size_t n, bool upper = true) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(data)[i];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
inline std::string Hex(std::string_view s) {
    return Hex(s.data(), s.size());
}

inline std::string Unhex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

inline std::string Crc_Text(std::string_view message) {
    const uint16_t crc =
        DC9_Crc16(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    return Hex(std::array<uint8_t, 2>{uint8_t(crc >> 8), uint8_t(crc)}.data(), 2);
}

// LF, CRC, length, the message and CR, with the length field adjusted by length_delta.
inline std::string Frame(std::string_view message, int length_delta = 0) {
    char length[8];
    std::snprintf(length, sizeof length, "%04X", unsigned(int(message.size()) + length_delta));
    return "\n" + Crc_Text(message) + length + std::string(message) + "\r";
}

// "_HH:MM:SS,MM-DD-YYYY" of a UTC time, as a panel stamps its frames.
inline std::string Timestamp_Text(int64_t utc) {
    const std::time_t t = std::time_t(utc);
    std::tm fields{};
    gmtime_r(&t, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "_%02d:%02d:%02d,%02d-%02d-%04d", fields.tm_hour,
                  fields.tm_min, fields.tm_sec, fields.tm_mon + 1, fields.tm_mday,
                  fields.tm_year + 1900);
    return text;
}

// The pad of a plain data block: pad characters up to a whole number of blocks with the
// "|" and the text behind it, as a panel sends it (the pad characters are never "|").
// fill: every pad character (another pad for the same text), else a mix.
inline std::string Padded(std::string_view text_after_bar, char fill = '\0') {
    const size_t length = text_after_bar.size() + 1;
    const size_t pad = ((length + 16) & ~size_t(15)) - length;
    std::string plain;
    for (size_t k = 0; k < pad; ++k)
        plain += fill != '\0' ? fill : char(0x20 + (k * 7) % 60);
    return plain + "|" + std::string(text_after_bar);
}

// Standard output of a program run to its end, or nothing when it fails.
inline std::optional<std::string> Output_Of(const std::string& program,
                                            const std::vector<std::string>& arguments) {
    Run_Result run = Run_Program(program, arguments);
    if (run.Code != 0) return std::nullopt;
    return std::move(run.Out);
}

inline std::string Source_Dir() {
    const char* dir = std::getenv("MORVEL_SOURCE_DIR");
    return dir ? dir : MORVEL_SOURCE_FALLBACK;
}

// AES-CBC (zero IV, no padding) by python3's `cryptography`; encrypt or decrypt. The python3
// on the PATH first, then the system's (where the Debian package puts the module).
inline std::optional<std::string> Python_AES_CBC(bool encrypt, const uint8_t* key, int key_bits,
                                                 std::string_view data) {
    const std::vector<std::string> arguments{Source_Dir() + "/tests/receiver/aes_cbc.py",
                                             encrypt ? "encrypt" : "decrypt",
                                             Hex(key, size_t(key_bits / 8)), Hex(data)};
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        auto output = Output_Of(python, arguments);
        if (!output) continue;
        while (!output->empty() && (output->back() == '\n' || output->back() == '\r'))
            output->pop_back();
        return Unhex(*output);
    }
    return std::nullopt;
}

// AES-CBC (zero IV, no padding) by `openssl enc`; encrypt or decrypt.
inline std::optional<std::string> OpenSSL_AES_CBC(bool encrypt, const uint8_t* key, int key_bits,
                                                  std::string_view data) {
    const Temp_Folder folder;
    const std::string input = folder.File("data");
    Write_Bytes(input, std::as_bytes(std::span(data)));
    return Output_Of("openssl",
                     {"enc", "-aes-" + std::to_string(key_bits) + "-cbc", encrypt ? "-e" : "-d",
                      "-nopad", "-K", Hex(key, size_t(key_bits / 8)), "-iv",
                      "00000000000000000000000000000000", "-in", input});
}

} // namespace dc09_test
