#pragma once
// UTF-8 checks for texts that reach the updater from outside (signatures, command-line arguments).

#include <string>
#include <string_view>

namespace flipledger::update {

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// prefix of a sequence that could have been valid, or for a byte that can start none.
std::string to_valid_utf8(std::string_view text);

}  // namespace flipledger::update
