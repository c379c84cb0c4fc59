#include "path_text.h"

namespace flipledger::platform {

// A POSIX path is the bytes of its text.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string utf8_of(const std::filesystem::path& path) { return path.native(); }

}  // namespace flipledger::platform
