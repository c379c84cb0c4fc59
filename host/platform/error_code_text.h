#pragma once
// The text of a std::error_code, as os_error_text gives the system's: the message, then
// " (os error N)". The standard library's file calls give either the system's own codes or
// the C library's errno values (the generic category), which on Windows are not the system's.

#include <string>
#include <system_error>

namespace flipledger::platform {

// A code of the system's category: os_error_text. A generic one: on POSIX errno is the
// system's code, so the same text; on Windows the system's code of that meaning and its text,
// or the category's own message and number where the system has none.
std::string error_code_text(const std::error_code& code);

}  // namespace flipledger::platform
