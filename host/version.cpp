/*
 * Parses a semantic version strictly, from the back to the front: build metadata is cut off at the
 * first '+', then the pre-release at the first '-', and what remains must be exactly three
 * numbers. Any part that breaks the rules gives the same error, quoting the whole text.
 */
#include "version.h"

#include <cctype>
#include <charconv>

namespace flipledger {

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // "0" passes, "01" and the empty text do not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // Digits alone are not enough: a number too large for 64 bits is reported in `ec` and refused.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros
// when `numeric_rule` is set (pre-release).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    const auto part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Also catches a leading, trailing or doubled dot, and the nothing left after the '-' in
    // "1.2.3-".
    if (part.empty()) return false;
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const Error invalid{"invalid semantic version `" + std::string(text) + "`"};
  SemVer v;
  std::string_view rest = text;
  // The '+' goes before the '-', because build metadata may hold hyphens: "1.2.3+a-b" has the
  // build "a-b" and no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = rest.substr(plus + 1);
    if (!valid_identifiers(v.build, false)) return invalid;
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = rest.substr(dash + 1);
    if (!valid_identifiers(v.pre, true)) return invalid;
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return invalid;
    if (!parse_number(rest.substr(0, dot), *parts[i])) return invalid;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return v;
}

}  // namespace flipledger
