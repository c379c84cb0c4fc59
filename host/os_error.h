#pragma once
// The text of an operating-system error as the page sees it: the system's message, then
// " (os error N)", e.g. "No such file or directory (os error 2)".

#include <string>

#include "result.h"

namespace flipledger {

std::string os_error_text(int code);
inline Error os_error(int code) { return Error{os_error_text(code)}; }

}  // namespace flipledger
