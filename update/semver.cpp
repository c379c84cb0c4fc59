/*
 * Turns version text into numbers and identifier lists, writes them back as text and orders two
 * versions. Parsing splits off the build metadata, then the pre-release, and passes the pieces to
 * strict readers; the first error met is returned. Identifiers stay text throughout, so comparison
 * has to work out which of them are numeric.
 */
#include "semver.h"

#include <algorithm>
#include <limits>

namespace flipledger::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for empty text too, so parse_number() tests for emptiness first.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

Result<std::uint64_t> parse_number(std::string_view part, const char* what) {
  if (part.empty()) return Error{std::string("empty ") + what + " version number"};
  if (!all_digits(part))
    return Error{std::string("invalid character in ") + what + " version number: \"" +
                 std::string(part) + "\""};
  if (part.size() > 1 && part[0] == '0')
    return Error{std::string("leading zero in ") + what + " version number: \"" +
                 std::string(part) + "\""};
  std::uint64_t value = 0;
  for (char c : part) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tells whether value * 10 + digit would pass the maximum, without computing it. At
    // 1844674407370955161 a next digit of 5 still fits, giving 18446744073709551615, while 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return Error{std::string(what) + " version number too large: " + std::string(part)};
    value = value * 10 + digit;
  }
  return value;
}

// With `numeric_without_leading_zero` set, "01" is refused, while "0" and "0a" pass. Build
// metadata is read with it off and keeps "01" as written.
Result<std::vector<std::string>> parse_identifiers(std::string_view list, const char* what,
                                                   bool numeric_without_leading_zero) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = list.find('.', start);
    const std::string_view id =
        list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches an empty list, a dot at either end and two dots in a row. After "a." the search
    // starts at the end of the text, where substr() gives an empty identifier.
    if (id.empty()) return Error{std::string("empty identifier in ") + what};
    for (char c : id)
      if (!is_identifier_char(c))
        return Error{std::string("invalid character in ") + what + ": \"" + std::string(id) + "\""};
    if (numeric_without_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id))
      return Error{std::string("leading zero in numeric ") + what + " identifier: \"" +
                   std::string(id) + "\""};
    ids.emplace_back(id);
    if (dot == std::string_view::npos) return ids;
    start = dot + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // Digit strings of any length are compared without converting them, so nothing can overflow.
    // Once zeros are stripped the longer one is larger: "10" beats "9". "007" and "7" tie here and
    // fall to their full bytes, which put "007" first.
    const auto strip = [](const std::string& s) {
      const auto first = s.find_first_not_of('0');
      return first == std::string::npos ? std::string_view() : std::string_view(s).substr(first);
    };
    const std::string_view x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x <=> y; c != 0) return c;
    return a <=> b;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  // An empty `out` marks the first identifier; this works because the parser yields no empty ones.
  for (const auto& id : ids) out += (out.empty() ? "" : ".") + id;
  return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return Error{"empty string, expected a semver version"};
  std::string_view core = text;
  std::string_view pre, build;
  // The flags tell "1.0.0-" from "1.0.0": the first still reaches parse_identifiers() with an
  // empty list and is refused.
  bool has_pre = false, has_build = false;
  // The '+' is cut off first because build metadata may contain hyphens: "1.0.0+a-b" has no
  // pre-release, but a search for '-' over the whole text would find one.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first hyphen divides, so "1.0.0-rc-1" has the pre-release "rc-1".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  SemVer v;
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    const bool last = i == 2;
    if (!last && dot == std::string_view::npos)
      return Error{"unexpected end of input while parsing " + std::string(names[i + 1]) +
                   " version number"};
    const std::string_view part = last ? core : core.substr(0, dot);
    if (last && part.find('.') != std::string_view::npos)
      return Error{"unexpected character '.' after patch version number"};
    auto number = parse_number(part, names[i]);
    if (!number) return number.error();
    *fields[i] = *number;
    if (!last) core = core.substr(dot + 1);
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, "pre-release", true);
    if (!ids) return ids.error();
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, "build metadata", false);
    if (!ids) return ids.error();
    v.build = std::move(*ids);
  }
  return v;
}

// Text that parse() accepted comes back unchanged, since numbers have no leading zeros and
// identifiers are kept as written.
std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // This must come before the lists are compared, where an empty list is the smaller one and 1.0.0
  // would fall below 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace flipledger::update
