#include "fs/requested_path.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace flipledger::fs {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool climbs_up(const std::filesystem::path& p) {
  return std::any_of(p.begin(), p.end(), [](const auto& part) { return part == ".."; });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// "file:///a/b", "file://localhost/a/b" or "file:/a/b" -> "/a/b". Other hosts and relative
// addresses name no local path.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_ci(host, "localhost")))
      return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  const std::string decoded = percent_decode(rest);
  if (!valid_utf8(decoded) || decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

}  // namespace

Result<std::filesystem::path> requested_path(const std::optional<std::string>& header) {
  if (!header || header->empty()) return Error{"missing file path"};
  const std::string decoded = percent_decode(*header);
  if (!valid_utf8(decoded)) return Error{"path is not a valid UTF-8"};

  std::filesystem::path path(decoded);
  if (climbs_up(path)) return Error{kTraversalError};
  if (starts_with_ci(decoded, "file:")) {
    auto from_url = file_url_to_path(decoded);
    if (!from_url) return Error{"URL is not a valid path"};
    // The address's own escapes may spell ".." too.
    if (climbs_up(*from_url)) return Error{kTraversalError};
    path = std::move(*from_url);
  }
  return path;
}

}  // namespace flipledger::fs
