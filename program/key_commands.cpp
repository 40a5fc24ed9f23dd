/*
 * Runs the key commands on the key file. Set and remove both go through Change_Keys, which takes
 * the instance lock, loads the keys with Read_For_Change, applies the caller's lambda to them and
 * saves the whole table back. The lambda reports its outcome through a captured flag that the
 * command reads after Change_Keys returns. Show reads the file without the lock and changes
 * nothing.
 */
#include "program/key_commands.h"

#include <cstring>
#include <functional>

#include "app/core/settings_commands.h"
#include "app/core/settings_fields.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"
#include "store/core/key_file.h"

namespace {

const std::string Account_Rule = "an account is 1 to 16 of the digits 0-9 and A-F";

// The key file's keys for a change: a missing file gives none, a damaged one none as well (it
// is replaced, as the receiver does at its next key change); one that cannot be read refuses.
bool Read_For_Change(const std::string& path, Account_Keys& keys, std::ostream& err) {
    Key_File_Read read = Read_Key_File(path);
    switch (read.Status) {
    case Key_File_Status::Loaded:
    case Key_File_Status::Missing:
        keys = std::move(read.Keys);
        return true;
    case Key_File_Status::Damaged:
        err << "morvel: the key file " << path << " is damaged (" << read.Problem
            << "); it is replaced and its keys are lost.\n";
        // Keys stays empty here, so the change starts from an empty table and the save overwrites
        // the damaged file.
        return true;
    case Key_File_Status::Unreadable:
        err << "morvel: cannot read " << path << ": " << platform::Os_Error_Text(read.Error)
            << "; nothing written.\n";
        return false;
    }
    return false;
}

// Locks, reads the key file, applies the change and writes the file.
int Change_Keys(const std::string& lock_path, const std::string& data_folder,
                const std::function<void(Account_Keys&)>& change, std::ostream& err) {
    // The lock lives until Change_Keys returns, so reading, changing and saving the file all
    // happen while it is held; a non-zero code from Prepare_To_Write is passed on as the exit
    // code.
    platform::Instance_Lock lock;
    if (const int refused = Prepare_To_Write(lock, lock_path, data_folder, "keys", err))
        return refused;
    const std::string path = data_folder + Key_File_Name;
    Account_Keys keys;
    if (!Read_For_Change(path, keys, err)) return Exit_Settings_Not_Written;
    change(keys);
    if (const int error = Save_Key_File(path, keys); error != 0) {
        err << "morvel: cannot write " << path << ": " << platform::Os_Error_Text(error) << "\n";
        return Exit_Settings_Not_Written;
    }
    return 0;
}

// The key size (AES mode 1..3) for a key of length bytes, or 0 with the refusal on err.
uint8_t Key_Mode_For(bool hex, size_t length, int key_bits, std::ostream& err) {
    // Zero means no --key-size was given; any other value outside the three sizes is refused
    // before the key is looked at.
    if (key_bits != 0 && key_bits != 128 && key_bits != 192 && key_bits != 256) {
        err << "morvel: --key-size is 128, 192 or 256; nothing written.\n";
        return 0;
    }
    if (length == 0) {
        err << "morvel: the key is empty; nothing written.\n";
        return 0;
    }
    const size_t size = key_bits != 0 ? size_t(key_bits) / 8 : 0;
    if (hex) {
        // For hex, length is the number of bytes decoded, so 32 digits give 16 bytes and mode
        // 16/8-1 = 1, 48 digits give 2 and 64 give 3; with --key-size 192 only 24 bytes pass.
        if ((length != 16 && length != 24 && length != 32) || (size != 0 && length != size)) {
            err << "morvel: a hex key has 32, 48 or 64 digits (of its key size); nothing "
                   "written.\n";
            return 0;
        }
        return uint8_t(length / 8 - 1);
    }
    if (size != 0 && length > size) {
        err << "morvel: the key text is longer than the key size; nothing written.\n";
        return 0;
    }
    // Text is padded up to the given size, or else to the smallest size that holds it: 5
    // characters give 16 bytes and mode 1, 20 give 24 and mode 2, and with --key-size 256 any text
    // up to 32 gives mode 3.
    const size_t chosen = size != 0 ? size : length <= 16 ? 16 : length <= 24 ? 24 : 32;
    return uint8_t(chosen / 8 - 1);
}

} // namespace

int Run_Set_Key_Command(const std::string& assignment, int key_bits, const std::string& lock_path,
                        const std::string& data_folder, std::ostream& out, std::ostream& err) {
    const size_t equals = assignment.find('=');
    const std::string account = assignment.substr(0, equals);
    // Without '=', substr takes the whole string as the account, so the npos test is what refuses
    // it.
    if (equals == std::string::npos || !Is_Key_Account(account)) {
        err << "morvel: --set-key takes ACCOUNT=hex:DIGITS or ACCOUNT=text:TEXT, and "
            << Account_Rule << "; nothing written.\n";
        return Exit_Settings_Refused;
    }
    const std::string_view value = std::string_view(assignment).substr(equals + 1);
    uint8_t key[32]{};
    size_t length = 0;
    if (const std::string refusal = Parse_Key_Value(value, key, length); !refusal.empty()) {
        err << "morvel: " << refusal << "; nothing written.\n";
        return Exit_Settings_Refused;
    }
    const uint8_t aes_mode = Key_Mode_For(value.starts_with("hex:"), length, key_bits, err);
    // Mode 0 is never a valid result, so it doubles as the refusal; Key_Mode_For has already
    // written the reason to err.
    if (aes_mode == 0) return Exit_Settings_Refused;

    bool full = false;
    const int result = Change_Keys(
        lock_path, data_folder,
        [&](Account_Keys& keys) { full = !keys.Set(account, aes_mode, key); }, err);
    // The key bytes are wiped once Change_Keys has returned, whatever its result.
    std::memset(key, 0, sizeof key);
    if (result != 0) return result;
    if (full) {
        err << "morvel: the key table is full (" << Max_Account_Keys
            << " accounts); nothing written.\n";
        return Exit_Settings_Not_Written;
    }
    out << "Key of account " << account << " (" << Key_Size_Name(aes_mode) << ") written to "
        << data_folder << Key_File_Name << "\n";
    return 0;
}

int Run_Remove_Key_Command(const std::string& account, const std::string& lock_path,
                           const std::string& data_folder, std::ostream& out, std::ostream& err) {
    if (!Is_Key_Account(account)) {
        err << "morvel: " << Account_Rule << "; nothing written.\n";
        return Exit_Settings_Refused;
    }
    bool removed = false;
    const int result = Change_Keys(
        lock_path, data_folder, [&](Account_Keys& keys) { removed = keys.Remove(account); }, err);
    if (result != 0) return result;
    // False means the account had no entry of its own; that is still reported with exit code 0.
    out << (removed ? "Key of account " + account + " removed"
                    : "Account " + account + " has no key of its own")
        << "\n";
    return 0;
}

int Run_Show_Keys_Command(const std::string& data_folder, std::ostream& out, std::ostream& err) {
    const std::string path = data_folder + Key_File_Name;
    const Key_File_Read read = Read_Key_File(path);
    switch (read.Status) {
    case Key_File_Status::Loaded:
        break;
    case Key_File_Status::Missing:
        // A missing file is not an error here: the message goes to err, but the exit code is 0.
        err << "morvel: no key file (" << path << "): every panel uses the global key.\n";
        return 0;
    case Key_File_Status::Damaged:
        err << "morvel: the key file " << path << " is damaged (" << read.Problem << ").\n";
        return Exit_Settings_Not_Written;
    case Key_File_Status::Unreadable:
        err << "morvel: cannot read " << path << ": " << platform::Os_Error_Text(read.Error)
            << "\n";
        return Exit_Settings_Not_Written;
    }
    for (const Key_Record& record : read.Keys.Records())
        out << record.Account_Number << " " << Key_Size_Name(record.AES_Mode) << "\n";
    return 0;
}
