#pragma once
// A fresh folder under the system's temp folder, removed with everything in it afterwards.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

class Temp_Folder {
  public:
    Temp_Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~Temp_Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Temp_Folder(const Temp_Folder&) = delete;
    Temp_Folder& operator=(const Temp_Folder&) = delete;

    // The folder, with a trailing "/" as the data folder has it.
    std::string Path() const { return path_.string() + "/"; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::vector<unsigned char> Read_Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void Write_Bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::string Read_Text(const std::string& path) {
    const auto bytes = Read_Bytes(path);
    return {bytes.begin(), bytes.end()};
}
