/*
 * Turns file bytes into UTF-8 text, trying UTF-8 first and falling back to Windows-1252 for the
 * whole input, never for part of it. The fallback maps each byte to one character, so it cannot
 * fail.
 */
#include "fs/text_decoding.h"

#include <utility>

#include "text_encoding.h"

namespace flipledger::fs {
namespace {

// The characters of bytes 0x80 to 0x9F in Windows-1252; the five bytes it leaves undefined keep
// their own code point, as browsers read them.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes suffice because no caller passes a surrogate: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string from_windows_1252(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    // Byte 0x80 takes table entry 0; 0xE9 lies outside the table, keeps its value and becomes C3
    // A9.
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

}  // namespace

DecodedText decode_text(std::string bytes) {
  // Removed before the validity check, so the mark is dropped under either encoding.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  if (is_valid_utf8(bytes)) return {std::move(bytes), kUtf8};
  return {from_windows_1252(bytes), kWindows1252};
}

}  // namespace flipledger::fs
