/*
 * Converts between UTF-8 and native UTF-16 paths, and checks a file address's drive before
 * converting it.
 */
#include "path_text.h"

#include "wide_text_win.h"

namespace flipledger::platform {

// The standard library's own conversions would throw where these put U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide_text(text)); }

std::string utf8_of(const std::filesystem::path& path) { return utf8_text(path.native()); }

std::optional<std::filesystem::path> path_of_file_address(std::string_view decoded_path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // "/C:" and "/C:/a" pass; "/C:a" is refused, since it would be relative to the drive's current
  // folder.
  if (decoded_path.size() < 3 || decoded_path[0] != '/' || !letter(decoded_path[1]) ||
      (decoded_path[2] != ':' && decoded_path[2] != '|') || (decoded_path.size() > 3 && decoded_path[3] != '/'))
    return std::nullopt;
  std::string path(decoded_path.substr(1));
  path[1] = ':';
  // "C:" alone means that current folder; the slash makes it the root.
  if (path.size() == 2) path += '/';
  return path_from_utf8(path).make_preferred();
}

}  // namespace flipledger::platform
