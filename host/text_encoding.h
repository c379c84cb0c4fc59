#pragma once
// Checks and repairs for texts that arrive from outside: UTF-8 and percent escapes.

#include <string>
#include <string_view>

namespace flipledger {

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// prefix of a sequence that could have been valid, or for a byte that can start none.
std::string to_valid_utf8(std::string_view text);

// Decodes %XX escapes; a '%' not followed by two hexadecimal digits stays as written.
std::string percent_decode(std::string_view text);

}  // namespace flipledger
