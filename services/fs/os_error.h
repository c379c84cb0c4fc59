#pragma once
// The operating system's text for an error code, as error texts carry it:
// "No such file or directory (os error 2)".

#include <string>

namespace flipledger::fs {

std::string os_error_text(int code);

}  // namespace flipledger::fs
