#pragma once
// Which answer a decoded frame gets once the receiver's settings are taken into account, and
// how long its connection may then stay silent.
#include <cstdint>

#include "receiver/core/dc09_answer.h"

// Clear frames are refused ("DUH") while encryption is on; encrypted frames are answered
// "NAK" with the receiver's clock while time synchronisation is on, and so is one whose time
// the decoder found outside its window (Answer_NAK). Answer_None stays none.
DC9_Answer Choose_DC9_Answer(DC9_Answer decoded, uint8_t time_synch, uint8_t aes_mode);

// Timer ticks before the connection is closed: conn_timeout after an acknowledged frame,
// 5 after anything else (refused, unrecognised, or not stored).
int32_t Connection_Ticks_After(DC9_Answer sent, int32_t conn_timeout);

constexpr int32_t Short_Connection_Ticks = 5;
