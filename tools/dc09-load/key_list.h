#pragma once
// dc09-load's key list (--keys FILE): one line per account with its own AES key, as
// "ACCOUNT hex:DIGITS" (32, 48 or 64 hex digits: AES-128, -192 or -256). Empty lines and lines
// starting with "#" are skipped. A connection whose account is listed sends encrypted with that
// key, whatever --aes and --key say.
#include <string>

#include "store/core/account_keys.h"

// Reads the file into keys. Returns "" or the problem with its line number (never a key).
std::string Read_Key_List(const std::string& path, Account_Keys& keys);
