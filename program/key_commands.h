#pragma once
// The command line's key commands, run instead of the receiver: --set-key and --remove-key
// change the key file tavkey.dat, --show-keys lists its accounts with their key sizes (never a
// key). Each returns the process's exit code (those of the settings commands).
#include <ostream>
#include <string>

// assignment is ACCOUNT=hex:DIGITS (32, 48 or 64 digits: AES-128, -192, -256) or
// ACCOUNT=text:TEXT (up to 32 Latin-1 characters, zero-padded to key_bits, or without key_bits
// to the smallest key size that holds it). key_bits is 0, 128, 192 or 256. The account is 1 to
// 16 of the digits 0-9 and A-F, as the receiver reads it from a frame's header.
int Run_Set_Key_Command(const std::string& assignment, int key_bits, const std::string& lock_path,
                        const std::string& data_folder, std::ostream& out, std::ostream& err);

int Run_Remove_Key_Command(const std::string& account, const std::string& lock_path,
                           const std::string& data_folder, std::ostream& out, std::ostream& err);

int Run_Show_Keys_Command(const std::string& data_folder, std::ostream& out, std::ostream& err);
