/*
 * Decodes base64 in two passes. The first checks symbols, then length, then padding, so the
 * earliest failing check decides the error text. The second gathers six bits per symbol and emits
 * a byte whenever eight are ready; what remains must be zero.
 */
#include "base64.h"

#include <array>
#include <string>

namespace flipledger::update {
namespace {

// Cannot clash with a symbol's value, since those run from 0 to 63.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}
constexpr std::array<std::uint8_t, 256> kSymbolValues = make_symbol_values();

Error symbol_error(const char* what, std::uint8_t symbol, std::size_t offset) {
  return Error{std::string(what) + " symbol " + std::to_string(symbol) + ", offset " +
               std::to_string(offset) + "."};
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::size_t symbols = text.size() - padding;

  for (std::size_t i = 0; i < symbols; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (kSymbolValues[b] == kNotInAlphabet) return symbol_error("Invalid", b, i);
  }
  const std::size_t rest = symbols % 4;
  // One extra symbol carries six bits, too few for a byte.
  if (rest == 1) return Error{"Invalid input length: " + std::to_string(text.size())};
  const std::size_t expected_padding = rest == 0 ? 0 : 4 - rest;
  if (padding != expected_padding) return Error{"Invalid padding"};

  std::vector<std::uint8_t> out;
  // A short group of 2 symbols adds 1 byte, and one of 3 adds 2.
  out.reserve(symbols / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    bits = (bits << 6) | kSymbolValues[static_cast<std::uint8_t>(text[i])];
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Leftover bits of a short last group must be zero, or two texts would decode alike.
  if (bits != 0) {
    // "TR==" gives 19 and 17: the byte 77, then leftover bits 0001, so symbol 82 at offset 1 is
    // reported.
    const std::size_t last = symbols - 1;
    return symbol_error("Invalid last", static_cast<std::uint8_t>(text[last]), last);
  }
  return out;
}

}  // namespace flipledger::update
