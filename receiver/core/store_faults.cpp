/*
 * Keeps each distinct error since the last write in a list searched linearly; Wrote clears it.
 */
#include "receiver/core/store_faults.h"

#include <algorithm>

bool Store_Faults::Failed(const File_Error& error) {
    if (std::find(seen_.begin(), seen_.end(), error) != seen_.end()) return false;
    seen_.push_back(error);
    return true;
}

bool Store_Faults::Wrote() {
    const bool ended = !seen_.empty();
    seen_.clear();
    return ended;
}
