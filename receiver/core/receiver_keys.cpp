/*
 * Holds the process-wide key table, its file path and refusal message.
 */
#include "receiver/core/receiver_keys.h"

Key_Table Keys;
std::string Key_Path;
std::string Key_File_Message;
