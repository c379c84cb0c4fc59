/*
 * Turns a std::error_code into text on Windows, where errno numbers and system codes differ.
 * Generic codes are first translated by system_code_of, so that both kinds read alike.
 */
#include "error_code_text.h"

#include <windows.h>

#include <cerrno>

#include "os_error.h"

namespace flipledger::platform {
namespace {

// The system's code of an errno value the file calls give, where Windows has one.
DWORD system_code_of(int errno_value) {
  switch (errno_value) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EROFS: return ERROR_WRITE_PROTECT;
    // ERROR_SUCCESS is 0, which the caller's condition takes as "no such code", so the category's
    // own message is used.
    default: return ERROR_SUCCESS;
  }
}

}  // namespace

std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::system_category()) return os_error_text(code.value());
  // EEXIST is 17, but as a system code 17 is ERROR_NOT_SAME_DEVICE, so the number must be
  // translated before os_error_text sees it.
  if (code.category() == std::generic_category())
    if (const DWORD system = system_code_of(code.value())) return os_error_text(static_cast<int>(system));
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace flipledger::platform
