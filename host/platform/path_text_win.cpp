#include "path_text.h"

#include "wide_text_win.h"

namespace flipledger::platform {

// The standard library's own conversions would throw where these put U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide_text(text)); }

std::string utf8_of(const std::filesystem::path& path) { return utf8_text(path.native()); }

}  // namespace flipledger::platform
