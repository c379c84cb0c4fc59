/*
 * Takes the wording from std::system_category, so it varies with the platform.
 */
#include "fs/os_error.h"

#include <system_error>

namespace flipledger::fs {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace flipledger::fs
