#pragma once
// A path as the program's own text: UTF-8 on every system (std::filesystem::path::string()
// gives the system's code page on Windows).

#include <filesystem>
#include <string>

namespace flipledger::update {

inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace flipledger::update
