/*
 * Change edits a copy of the snapshot, saves it, and publishes only after the write succeeds.
 */
#include "store/core/key_table.h"

#include "store/core/key_file.h"

int Key_Table::Change(const std::string& path, const std::function<bool(Account_Keys&)>& change) {
    Account_Keys keys = *Snapshot();
    if (!change(keys)) return 0;
    if (const int error = Save_Key_File(path, keys); error != 0) return error;
    Publish(std::move(keys));
    return 0;
}
