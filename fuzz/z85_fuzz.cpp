// Z85 encoding of the call key's random bytes: five characters of the alphabet per four
// bytes, and the text decodes back to the same bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "z85.h"

using flipledger::fuzz::check;

namespace {

// A character's position here is its digit value, from 0 to 84.
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Rounds down to whole groups of four: a 10-byte input is tested with its first 8 bytes, and one
  // under 4 bytes with none.
  const std::span<const std::uint8_t> bytes(data, size - size % 4);
  const std::string text = flipledger::z85_encode(bytes);
  check(text.size() == bytes.size() / 4 * 5, "five characters for every four bytes");
  for (std::size_t group = 0; group < bytes.size() / 4; ++group) {
    // Five base-85 digits can reach 4,437,053,124, which is more than 32 bits hold, so a 64-bit
    // sum lets the range check below see an overflow.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t digit = kAlphabet.find(text[group * 5 + k]);
      check(digit != std::string_view::npos, "every character is in the alphabet");
      // The first character weighs most: "00001" gives 1, which splits into the bytes 0, 0, 0, 1.
      value = value * 85 + digit;
    }
    const std::array<std::uint8_t, 4> back{
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    check(value <= 0xFFFFFFFFu, "a group holds at most 32 bits");
    for (std::size_t k = 0; k < 4; ++k)
      check(back[k] == bytes[group * 4 + k], "the text decodes to the same bytes");
  }
  return 0;
}
