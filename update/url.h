#pragma once
// Absolute URLs with a host ("scheme://host[:port]/path?query#fragment"), read by a small
// parser of our own that the HTTP client of every platform can request.

#include <string>

#include "result.h"

namespace flipledger::update {

struct ParsedUrl {
  std::string text;    // the normalised form: scheme and host in lower case, "/" for no path
  std::string scheme;  // lower-case
};

// Fails with "Bad scheme" (no scheme, or no "//" after it), "No host part in the URL", "Bad
// hostname", "Port number was not a decimal number between 0 and 65535", or "Bad query", "Bad
// path", "Bad fragment" or "Bad user" for a space, control character or byte outside ASCII
// there (those come percent-encoded).
Result<ParsedUrl> parse_url(const std::string& text);

}  // namespace flipledger::update
