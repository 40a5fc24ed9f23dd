#include "platform/os_error.h"

#include <cstring>

namespace platform {

std::string Os_Error_Text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return strerror_r(error_number, buffer, sizeof buffer);
}

} // namespace platform
