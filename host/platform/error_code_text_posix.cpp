#include "error_code_text.h"

#include "os_error.h"

namespace flipledger::platform {

// errno's values are the system's codes, whichever category carries them.
std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return os_error_text(code.value());
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace flipledger::platform
