#pragma once
// How deeply a JSON value from outside may nest: calls from the page (bodies, messages, header
// values) and store files alike. Copying, printing and writing a value recurse once per level
// of nesting, so a value beyond this bound is refused where it enters, before anything touches
// it; everything deeper inside the program may then recurse safely on a worker's stack.
//
// The bound counts arrays and objects: `1` and `[]` are at depth 0 and 1, `{"a":[1]}` at 2.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace flipledger {

inline constexpr std::size_t kJsonNestingLimit = 256;

// "nested deeper than 256 levels"
std::string nesting_error_text(std::size_t limit = kJsonNestingLimit);

// Whether the JSON text opens no more than `limit` arrays and objects inside each other.
// Brackets inside strings do not count. One pass, no recursion; it says nothing about whether
// the text is valid JSON.
bool json_text_within_nesting(std::string_view text, std::size_t limit = kJsonNestingLimit);

// Whether the value nests no deeper than `limit`. No recursion.
bool json_within_nesting(const nlohmann::json& value, std::size_t limit = kJsonNestingLimit);

}  // namespace flipledger
