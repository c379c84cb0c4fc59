#pragma once
// URLs read with libcurl's URL parser, so that what we accept is what the client can request.

#include <string>

#include "result.h"

namespace flipledger::update {

struct ParsedUrl {
  std::string text;    // the parser's normalised form
  std::string scheme;  // lower-case
};

// Fails with the parser's own text ("Bad scheme", "Malformed input to a URL function", …).
Result<ParsedUrl> parse_url(const std::string& text);

}  // namespace flipledger::update
