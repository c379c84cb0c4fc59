#pragma once
// Strict base64 decoding (standard alphabet, "=" padding required), with the texts the page
// sees when a key or a signature is not base64.

#include <cstdint>
#include <string_view>
#include <vector>

#include "result.h"

namespace flipledger::update {

// Fails with one of:
//   "Invalid symbol B, offset N."       a byte outside the alphabet, or "=" before the padding
//   "Invalid input length: N"           one symbol left over after the last group of four
//   "Invalid padding"                   missing, short or surplus "=" at the end
//   "Invalid last symbol B, offset N."  the last symbol carries bits beyond the data
// B is the byte's value as a decimal number, N a count of bytes from the start of the input.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace flipledger::update
