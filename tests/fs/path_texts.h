#pragma once
// A path's text as the page sends it and as error texts show it, made with the standard
// library's UTF-8 forms (not the program's own conversion, which the tests check).

#include <filesystem>
#include <string>

namespace flipledger::testing {

inline std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// With the system's own separators: backslashes on Windows.
inline std::string shown_text_of(const std::filesystem::path& path) {
  return text_of(std::filesystem::path(path).make_preferred());
}

// The path as a "file:" address: "file:///tmp/x", on Windows "file:///C:/x".
inline std::string file_address_of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
#ifdef _WIN32
  return "file:///" + std::string(text.begin(), text.end());
#else
  return "file://" + std::string(text.begin(), text.end());
#endif
}

}  // namespace flipledger::testing
