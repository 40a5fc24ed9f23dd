#pragma once
// Whole files as bytes, for comparing data files with the memory images they mirror.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

// The file's bytes (none when it cannot be read), as unsigned char or std::byte.
template <typename Byte = unsigned char> std::vector<Byte> Read_Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    const auto* first = reinterpret_cast<const Byte*>(chars.data());
    return {first, first + chars.size()};
}

inline std::string Read_Text(const std::string& path) {
    const auto bytes = Read_Bytes<char>(path);
    return {bytes.begin(), bytes.end()};
}

// Replaces the file's content with the bytes.
void Write_Bytes(const std::string& path, std::span<const std::byte> bytes);
inline void Write_Bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    Write_Bytes(path, std::as_bytes(std::span(bytes)));
}

template <typename T> std::span<const std::byte> Bytes_Of(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

// The bytes of a file region, for byte-for-byte comparisons with memory.
inline std::vector<std::byte> Region(const std::vector<std::byte>& file, size_t offset,
                                     size_t size) {
    return {file.begin() + static_cast<std::ptrdiff_t>(offset),
            file.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}
