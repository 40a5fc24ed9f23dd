#pragma once
// Which frame of a write an answer belongs to, when several frames went out together.
#include <string>
#include <vector>

#include "tools/common/dc09_answer_check.h"

// The first frame not yet answered whose sequence number (0..9999) the answer echoes; "NAK"
// echoes none and belongs to the first frame not yet answered. -1 when no frame fits.
int Frame_Of_Answer(const DC9_Answer_Check& check, const std::vector<int>& sequences,
                    const std::vector<bool>& answered);

// The 4 digits of a sequence number as a frame carries it.
std::string Sequence_Text(int sequence);
