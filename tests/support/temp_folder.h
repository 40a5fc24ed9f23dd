#pragma once
// A fresh private folder under the system's temp folder, removed with everything in it when the
// object goes.
#include <filesystem>
#include <string>

class Temp_Folder {
  public:
    Temp_Folder();
    ~Temp_Folder();
    Temp_Folder(const Temp_Folder&) = delete;
    Temp_Folder& operator=(const Temp_Folder&) = delete;

    // The folder, with a trailing "/" as the data folder has it.
    std::string Path() const { return path_.string() + "/"; }
    // A file or folder in it.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};
