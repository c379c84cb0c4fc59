#pragma once
// The path of an address, and turning it back into text.

#include <string>
#include <string_view>

namespace flipledger {

// The path of an address: no scheme, host, query or fragment; "" for a bare origin.
std::string_view url_path(std::string_view url);

// Decodes %XX escapes; an escape that is not two hexadecimal digits stays as written.
std::string percent_decode(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD, one per maximal invalid part.
std::string utf8_lossy(std::string_view bytes);

}  // namespace flipledger
