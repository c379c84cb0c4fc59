#pragma once
// What the fuzz targets share: a check that stops the run with a message when a property
// the code promises does not hold, and the input cut into parts at NUL bytes.

#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace flipledger::fuzz {

// libFuzzer saves the input that made the process abort, so a broken promise is kept like a
// crash. The text goes where the sanitizers report: the targets run with the program's own
// standard error closed (the bridge writes a line for every call it drops).
inline void check(bool holds, const char* promise) {
  if (holds) return;
  const std::string text = std::string("fuzz: broken promise: ") + promise;
  __sanitizer_report_error_summary(text.c_str());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input's first `count - 1` NUL-terminated parts and the rest; missing parts are empty.
// Seeds stay readable: the parts of a signature check are the key file, the signature file
// and the signed bytes, one after the other.
inline std::vector<std::string_view> split_parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

}  // namespace flipledger::fuzz
