/*
 * Cuts an absolute URL into its parts, checks each one and joins them again in normalised form.
 * parse_url reads the scheme, then the authority up to the first '/', '?' or '#', which it divides
 * into user, host and port; what follows is kept as written. Normalising is stable: parsing the
 * resulting text again gives the same text.
 */
#include "url.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace flipledger::update {
namespace {

// These helpers know ASCII only, so the result does not depend on the locale.
bool is_url_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_url_digit(char c) { return c >= '0' && c <= '9'; }
char url_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string url_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = url_lower(c);
  return out;
}

// A host name, an IPv4 address or a bracketed IPv6 address.
bool is_url_host(std::string_view host) {
  if (host.starts_with('[')) {
    // The size test rejects "[]". Inside the brackets only the characters are checked, not how
    // they are grouped.
    if (host.size() < 3 || !host.ends_with(']')) return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!(is_url_digit(c) || (url_lower(c) >= 'a' && url_lower(c) <= 'f') || c == ':' || c == '.')) return false;
    return true;
  }
  for (char c : host)
    if (!(is_url_alpha(c) || is_url_digit(c) || c == '-' || c == '.' || c == '_' || c == '%' || c == '~')) return false;
  return true;
}

}  // namespace

Result<ParsedUrl> parse_url(const std::string& text) {
  const std::string_view url(text);
  std::size_t scheme_end = 0;
  // A scheme starts with a letter; digits, '+', '-' and '.' count only after it.
  while (scheme_end < url.size() && (is_url_alpha(url[scheme_end]) || (scheme_end > 0 && (is_url_digit(url[scheme_end]) ||
                                     url[scheme_end] == '+' || url[scheme_end] == '-' || url[scheme_end] == '.'))))
    ++scheme_end;
  if (scheme_end == 0 || url.substr(scheme_end, 3) != "://") return Error{"Bad scheme"};

  const std::size_t authority_at = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_at), url.size());
  const std::string_view authority = url.substr(authority_at, authority_end - authority_at);
  const std::size_t at_sign = authority.rfind('@');
  // Keeps its '@', so the text can be joined later without a special case. The last '@' divides:
  // "a@b@host" has the user part "a@b@".
  const std::string_view user = at_sign == std::string_view::npos ? "" : authority.substr(0, at_sign + 1);
  std::string_view host = at_sign == std::string_view::npos ? authority : authority.substr(at_sign + 1);
  std::string_view port;
  // A ']' after the last colon means the colon belongs to an IPv6 address: "[::1]" has no port,
  // while "[::1]:8080" gives 8080.
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    const bool digits = port.find_first_not_of("0123456789") == std::string_view::npos;
    // The length is tested before std::stoul, so a long run of digits cannot make it throw. An
    // empty port, as in "host:", is accepted and dropped from the result.
    if (!digits || port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535))
      return Error{"Port number was not a decimal number between 0 and 65535"};
  }
  if (host.empty()) return Error{"No host part in the URL"};
  if (!is_url_host(host)) return Error{"Bad hostname"};

  // Spaces, control characters and bytes outside ASCII must come percent-encoded; the query is
  // looked at first, as that is where an unencoded value usually lands.
  const std::string_view rest = url.substr(authority_end);
  // query_at never exceeds fragment_at, so the subtraction below cannot wrap. "/a?b#c" gives 2 and
  // 4, hence "/a", "?b" and "#c"; in "/a#b?c" both are 2 and the query is empty.
  const std::size_t query_at = std::min(rest.find_first_of("?#"), rest.size());
  const std::size_t fragment_at = std::min(rest.find('#'), rest.size());
  const std::pair<std::string_view, const char*> checked[] = {
      {rest.substr(query_at, fragment_at - query_at), "Bad query"},
      {rest.substr(0, query_at), "Bad path"},
      {rest.substr(fragment_at), "Bad fragment"},
      {user, "Bad user"},
  };
  for (const auto& [part, error] : checked)
    for (unsigned char c : part)
      if (c <= 0x20 || c >= 0x7f) return Error{error};

  ParsedUrl parsed;
  parsed.scheme = url_lowered(url.substr(0, scheme_end));
  parsed.text = parsed.scheme + "://" + std::string(user) + url_lowered(host);
  if (!port.empty()) parsed.text += ":" + std::string(port);
  if (!rest.starts_with('/')) parsed.text += '/';
  parsed.text += rest;
  return parsed;
}

}  // namespace flipledger::update
