// A picked file's bytes as text: the text is always valid UTF-8; valid UTF-8 (after one dropped
// byte-order mark) comes back as it is and is said to be UTF-8; anything else is read as
// Windows-1252, each byte one character: bytes below 0x80 and from 0xA0 their own code point,
// the others one of their own, so that the bytes can be told back from the text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fs/text_decoding.h"
#include "fuzz_check.h"
#include "text_encoding.h"

using flipledger::fuzz::check;

namespace {

// The code points of a valid UTF-8 text, one after the other.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }

  char32_t next() {
    const auto lead = static_cast<unsigned char>(text_[at_++]);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) c = (c << 6) | (static_cast<unsigned char>(text_[at_++]) & 0x3F);
    return c;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = flipledger::fuzz::as_text(data, size);
  const auto decoded = flipledger::fs::decode_text(std::string(bytes));
  check(flipledger::is_valid_utf8(decoded.text), "the text is valid UTF-8");

  const std::string_view body = bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
  if (flipledger::is_valid_utf8(body)) {
    check(decoded.encoding == flipledger::fs::kUtf8, "valid UTF-8 is read as UTF-8");
    check(decoded.text == body, "valid UTF-8 comes back as it is, without its mark");
    return 0;
  }
  check(decoded.encoding == flipledger::fs::kWindows1252, "anything else is read as Windows-1252");

  // Each byte one code point; a byte's code point is the same wherever it stands, and no two
  // bytes share one.
  std::array<char32_t, 256> seen{};
  std::array<bool, 256> known{};
  CodePoints points(decoded.text);
  for (const char byte : body) {
    check(!points.done(), "a code point for every byte");
    const auto b = static_cast<unsigned char>(byte);
    const char32_t c = points.next();
    if (b < 0x80 || b >= 0xA0) check(c == b, "ASCII and Latin-1 bytes keep their code point");
    else check(c == b || (c >= 0x100 && c <= 0xFFFF), "bytes 0x80 to 0x9F are one character of their own");
    if (known[b]) check(seen[b] == c, "a byte reads the same everywhere");
    seen[b] = c;
    known[b] = true;
  }
  check(points.done(), "no code point beyond the bytes");
  for (unsigned a = 0x80; a < 0xA0; ++a)
    for (unsigned b = a + 1; b < 0xA0; ++b)
      if (known[a] && known[b]) check(seen[a] != seen[b], "no two bytes share a code point");
  return 0;
}
