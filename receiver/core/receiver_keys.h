#pragma once
// The receiver's per-account AES keys, process-wide (beside the state of app/core/shared_state.h,
// whose layer does not see the key table). Which thread touches them is written in THREADS.md.
#include <string>

#include "store/core/key_table.h"

// The intake reads a snapshot for each frame; the window thread publishes a new one after each
// change has been written to the key file.
extern Key_Table Keys;

// The key file, tavkey.dat in the data folder (set at start-up).
extern std::string Key_Path;

// "" unless the key file was refused at start-up; the receiver's first tick logs it in red.
extern std::string Key_File_Message;
