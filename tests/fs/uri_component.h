#pragma once
// The page's encodeURIComponent, as the fs calls' `path` header carries a path.

#include <cctype>
#include <string>
#include <string_view>

namespace flipledger::testing {

inline std::string encode_uri_component(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace flipledger::testing
