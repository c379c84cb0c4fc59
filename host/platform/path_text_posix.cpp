#include "path_text.h"

namespace flipledger::platform {

// A POSIX path is the bytes of its text.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string utf8_of(const std::filesystem::path& path) { return path.native(); }

std::optional<std::filesystem::path> path_of_file_address(std::string_view decoded_path) {
  return path_from_utf8(decoded_path);
}

}  // namespace flipledger::platform
