/*
 * Ties an answer to a frame of a multi-frame write by its echoed four-digit sequence, taking the
 * earliest unanswered frame. A NAK goes to the earliest unanswered frame without looking at its
 * sequence.
 */
#include "tools/dc09-send/answer_match.h"

#include <cstdio>

std::string Sequence_Text(int sequence) {
    char text[8];
    // The modulo keeps the text at four digits: 12345 gives "2345" and 7 gives "0007".
    std::snprintf(text, sizeof text, "%04d", sequence % 10000);
    return text;
}

int Frame_Of_Answer(const DC9_Answer_Check& check, const std::vector<int>& sequences,
                    const std::vector<bool>& answered) {
    for (size_t k = 0; k < sequences.size(); ++k)
        if (!answered[k] && (check.Token == "NAK" || check.Sequence == Sequence_Text(sequences[k])))
            return int(k);
    return -1;
}
