/*
 * Turns the percent-encoded header into a path, or an error. The text is decoded and checked as
 * UTF-8, refused if it has a ".." component, and, when it begins with "file:", parsed as an
 * address whose path is decoded a second time. That second decoding can bring in new characters,
 * so its result is checked again.
 */
#include "fs/requested_path.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/path_text.h"
#include "text_encoding.h"

namespace flipledger::fs {
namespace {

// Compares whole components: "a/../b" climbs, "a..b" does not.
bool climbs_up(const std::filesystem::path& p) {
  return std::any_of(p.begin(), p.end(), [](const auto& part) { return part == ".."; });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           // tolower is undefined for negative values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// "file:///a/b", "file://localhost/a/b" or "file:/a/b" -> "/a/b" (on Windows "file:///C:/a"
// -> "C:\a"). Other hosts and relative addresses name no local path.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  // Cut before decoding, so only a literal "?" or "#" ends the path; "/a%3Fb" still becomes
  // "/a?b".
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
  // Escapes such as %FF or %00 can spell bytes the earlier UTF-8 check never saw.
  if (!is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos) return std::nullopt;
  return platform::path_of_file_address(decoded);
}

}  // namespace

Result<std::filesystem::path> requested_path(const std::optional<std::string>& header) {
  if (!header || header->empty()) return Error{"missing file path"};
  const std::string decoded = percent_decode(*header);
  if (!is_valid_utf8(decoded)) return Error{"path is not a valid UTF-8"};

  std::filesystem::path path = platform::path_from_utf8(decoded);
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
