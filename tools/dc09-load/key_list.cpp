/*
 * Reads a key list line by line into an Account_Keys, skipping empty lines and lines starting with
 * '#'. It stops at the first bad line with a message that names the path and line number, and an
 * empty string means every line was taken.
 */
#include "tools/dc09-load/key_list.h"

#include <fstream>
#include <sstream>

#include "receiver/core/key_entry.h"

std::string Read_Key_List(const std::string& path, Account_Keys& keys) {
    std::ifstream in(path);
    if (!in) return "cannot read the key list " + path;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string account, key_text, rest;
        fields >> account >> key_text >> rest;
        const std::string where = path + " line " + std::to_string(number) + ": ";
        if (!Is_Key_Account(account) || !rest.empty() || key_text.rfind("hex:", 0) != 0)
            return where + "not ACCOUNT hex:DIGITS";
        const std::string digits = key_text.substr(4);
        if (digits.size() != 32 && digits.size() != 48 && digits.size() != 64)
            return where + "a key has 32, 48 or 64 hex digits";
        uint8_t key[Key_Bytes]{};
        if (Enter_Key_Hex(key, digits, Key_Bytes) != digits.size())
            return where + "a key has only the digits 0-9, a-f and A-F";
        // The AES mode comes from the digit count: 32 digits give 32/16-1 = 1, 48 give 2, 64 give
        // 3.
        if (!keys.Set(account, uint8_t(digits.size() / 16 - 1), key))
            return where + "more than " + std::to_string(Max_Account_Keys) + " keys";
    }
    return "";
}
