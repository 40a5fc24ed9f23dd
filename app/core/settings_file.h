#pragma once
// The settings file tavrel.cfg: a byte-for-byte image of the 256-byte Settings_Record. The
// whole record is always read and written as one block, so reserved bytes keep what the file
// holds.
#include <cstddef>
#include <optional>
#include <string>

#include "records/settings_record.h"

// The record of a new settings file: zeros with the defaults of each field.
Settings_Record Default_Settings();

// Fills the record from the file: an existing file is read (bytes it does not supply stay 0)
// and, when its Cfg_Mark is 0, the mark is set and the record written back; a missing file is
// created (mode 0600, it holds the AES key) with the defaults. A file that exists but cannot
// be opened for reading and writing leaves the record all zero. No field is checked.
void Load_Settings(const std::string& path, Settings_Record& record);

// Reads up to 256 bytes of the file into the record (the rest stays 0) without writing.
// Returns the count read, or nothing when the file cannot be opened; errno tells why.
std::optional<size_t> Read_Settings_File(const std::string& path, Settings_Record& record);

// Writes the record over the first 256 bytes of the existing file (no creation, no
// truncation). Returns 0 or the errno of the failure.
int Save_Settings(const std::string& path, const Settings_Record& record);

// Whether the record differs from the file's first 256 bytes as they are on disk now; a file
// that cannot be read or is shorter than 256 bytes counts as a difference.
bool Settings_Changed(const std::string& path, const Settings_Record& record);
