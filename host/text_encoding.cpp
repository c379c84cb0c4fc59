/*
 * Checks and repairs UTF-8 and decodes percent escapes. The check and the repair walk the text
 * with the same sequence scanner, so they agree on what is well formed: the check stops at the
 * first bad sequence, while the repair replaces it and goes on.
 */
#include "text_encoding.h"

#include <cstddef>
#include <cstdint>

namespace flipledger {
namespace {

// Length of the well-formed sequence starting at `at`; 0 when none starts there, and then
// `ill_formed` is how many bytes one replacement character stands for.
std::size_t sequence_length(std::string_view text, std::size_t at, std::size_t& ill_formed) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  ill_formed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence; `ill_formed` stays 1, so just this byte is
    // replaced.
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return 0;
    const std::uint8_t b = byte(at + k);
    const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return 0;
    // Counts the bytes that fitted so far. For E2 82 41, 82 fits and makes this 2, then 41 does
    // not: E2 82 becomes one replacement and 41 is read again as a lead byte.
    ill_formed = k + 1;
  }
  return length;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t ill_formed = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i, ill_formed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t ill_formed = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i, ill_formed);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // At least 1, so the loop moves on after each replacement.
      i += ill_formed;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Decodes in one pass and does not read its output again: "%2541" gives "%41". The result need not
// be valid UTF-8, as "%FF" gives the lone byte 0xFF.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes with 2 < 3, "%4" stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace flipledger
