/*
 * Reads, checks and writes the per-account key file, and turns the start-up read into the key
 * table plus a log line. Read_Key_File loads the whole file into memory and checks it in order:
 * header size, magic, version, key count, exact size, CRC, then the records through
 * Account_Keys::Assign. Any failure returns a fresh result marked Damaged, whose Keys are empty.
 * Save_Key_File builds the same layout, fills in the CRC last and replaces the file in one step.
 * Load_Key_Table publishes whatever was read and sets a damaged file aside behind a new empty one.
 */
#include "store/core/key_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "store/core/data_file.h"
#include "store/core/key_table.h"

namespace {

constexpr std::array<uint32_t, 256> Crc32_Table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

// Inverts before and after the loop, so passing an earlier result as crc continues that CRC over
// further bytes; File_Crc relies on this to join two ranges.
uint32_t Crc32(const std::byte* bytes, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = Crc32_Table[(crc ^ uint8_t(bytes[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The CRC of a file's bytes: the header up to its CRC field, then the records.
uint32_t File_Crc(const std::vector<std::byte>& file) {
    // Stops before the CRC field, so the stored value is never part of its own checksum; bytes
    // between that field and the header's end are not covered either.
    const uint32_t head = Crc32(file.data(), offsetof(Key_File_Header, Crc32));
    return Crc32(file.data() + sizeof(Key_File_Header), file.size() - sizeof(Key_File_Header),
                 head);
}

Key_File_Read Damaged(std::string problem) {
    Key_File_Read read;
    read.Status = Key_File_Status::Damaged;
    read.Problem = std::move(problem);
    return read;
}

} // namespace

Key_File_Read Read_Key_File(const std::string& path) {
    Key_File_Read read;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Only a missing file counts as "no keys"; any other open failure is Unreadable and keeps
        // its errno for the log line.
        read.Status = errno == ENOENT ? Key_File_Status::Missing : Key_File_Status::Unreadable;
        read.Error = errno;
        return read;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; clamping to 0 yields an empty buffer, which is then refused as
    // shorter than the header.
    std::vector<std::byte> file(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()))) {
        read.Status = Key_File_Status::Unreadable;
        read.Error = EIO;
        return read;
    }

    Key_File_Header header{};
    // The size is checked before the memcpy so that copying the header never reads past the
    // buffer.
    if (file.size() < sizeof header) return Damaged("shorter than its header");
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.Magic, Key_File_Magic, sizeof header.Magic) != 0)
        return Damaged("not a key file");
    if (header.Version != Key_File_Version)
        return Damaged("version " + std::to_string(header.Version) + " is not known");
    // Bounding Count first keeps the product below small enough that expected cannot overflow.
    if (header.Count > Max_Account_Keys)
        return Damaged(std::to_string(header.Count) + " keys, more than " +
                       std::to_string(Max_Account_Keys));
    const size_t expected = sizeof header + size_t(header.Count) * sizeof(Key_Record);
    // The size must match exactly: one byte too many or too few refuses the file, as a damaged
    // one.
    if (file.size() != expected)
        return Damaged("size " + std::to_string(file.size()) + " instead of " +
                       std::to_string(expected));
    if (File_Crc(file) != header.Crc32) return Damaged("checksum error");
    std::vector<Key_Record> records(header.Count);
    if (!records.empty()) // an empty file has no records to copy (and no buffer to copy into)
        std::memcpy(records.data(), file.data() + sizeof header,
                    records.size() * sizeof(Key_Record));
    if (!read.Keys.Assign(records)) return Damaged("a record is invalid or out of order");
    read.Status = Key_File_Status::Loaded;
    return read;
}

int Save_Key_File(const std::string& path, const Account_Keys& keys) {
    const std::span<const Key_Record> records = keys.Records();
    std::vector<std::byte> file(sizeof(Key_File_Header) + records.size_bytes());
    Key_File_Header header{};
    std::memcpy(header.Magic, Key_File_Magic, sizeof header.Magic);
    header.Version = Key_File_Version;
    header.Count = uint32_t(records.size());
    std::memcpy(file.data(), &header, sizeof header);
    if (!records.empty())
        std::memcpy(file.data() + sizeof header, records.data(), records.size_bytes());
    // The CRC field is still zero in the buffer here; File_Crc skips it anyway, and the result is
    // patched in just below.
    header.Crc32 = File_Crc(file);
    std::memcpy(file.data() + offsetof(Key_File_Header, Crc32), &header.Crc32, sizeof header.Crc32);
    const int error = platform::Replace_File(path, file, 0600);
    std::fill(file.begin(), file.end(), std::byte{0}); // no key bytes left in freed memory
    return error;
}

std::string Load_Key_Table(const std::string& path, Key_Table& table) {
    Key_File_Read read = Read_Key_File(path);
    // Published before the status is looked at: a refused or unreadable file publishes empty keys,
    // so only the global key is used.
    table.Publish(std::move(read.Keys));
    std::string why;
    switch (read.Status) {
    case Key_File_Status::Loaded:
    case Key_File_Status::Missing:
        // A missing file is the normal state with no per-account keys, so there is nothing to log.
        return {};
    case Key_File_Status::Unreadable:
        why = "cannot be read: " + platform::Os_Error_Text(read.Error);
        break;
    case Key_File_Status::Damaged: {
        // Its bytes are kept for whoever can mend it; the next key change must not overwrite
        // them, so an empty key file takes its place.
        std::string aside;
        // When setting it aside fails, no empty file is written, so the damaged bytes stay where
        // they are until a key change replaces them.
        if (const int error = Set_Data_File_Aside(path, aside); error != 0)
            return "Key file " + path + " is damaged (" + read.Problem +
                   "): per-account keys are not used, every panel is deciphered with the global "
                   "key. It cannot be set aside (" +
                   platform::Os_Error_Text(error) + "); the next key change replaces it.";
        // Writes an empty file in the freed name, so the next start reads a valid file with no
        // keys.
        const int created = Save_Key_File(path, Account_Keys{});
        return "Key file " + path + " is damaged (" + read.Problem +
               "): per-account keys are not used, every panel is deciphered with the global key. "
               "It is set aside as " +
               aside +
               (created == 0 ? ", new file created."
                             : ", no new file: " + platform::Os_Error_Text(created) + ".");
    }
    }
    return "Key file " + path + " " + why +
           ": per-account keys are not used, every panel is deciphered with the global key. The "
           "file is left as it is; the next key change replaces it.";
}
