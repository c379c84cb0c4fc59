#pragma once
// Paths as the program's texts hold them: UTF-8. On Windows a path is UTF-16 and a path made
// from or read as a plain string goes through the system's code page, which mangles every
// name beyond it ("Données" read in code page 1252); these two convert exactly.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace flipledger::platform {

// The path of a UTF-8 text. Never throws: on Windows a byte sequence that is not UTF-8 becomes
// U+FFFD, which names no file the text could have meant.
std::filesystem::path path_from_utf8(std::string_view text);

// The path's text as UTF-8. Never throws: on Windows a name with an unpaired surrogate (which
// its file system allows) has U+FFFD in its place.
std::string utf8_of(const std::filesystem::path& path);

// The path a local "file:" address names, from the address's path decoded: "/a/b" on POSIX;
// on Windows "/C:/a/b" (or "/C|/a/b") is C:\a\b, and a path without a drive names none.
std::optional<std::filesystem::path> path_of_file_address(std::string_view decoded_path);

// The path as error texts and logs show it: with the system's own separators (backslashes on
// Windows), as UTF-8.
inline std::string shown_path(const std::filesystem::path& path) {
  return utf8_of(std::filesystem::path(path).make_preferred());
}

}  // namespace flipledger::platform
