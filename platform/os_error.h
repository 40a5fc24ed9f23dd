#pragma once
// The operating system's message text for an error number (errno).
#include <string>

namespace platform {

std::string Os_Error_Text(int error_number);

} // namespace platform
