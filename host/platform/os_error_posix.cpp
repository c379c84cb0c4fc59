/*
 * Words a system error code with its number, as in "... (os error 2)".
 */
#include "os_error.h"

#include <system_error>

namespace flipledger {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace flipledger
