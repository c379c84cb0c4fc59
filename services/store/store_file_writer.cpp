/*
 * Turns JSON values into the text of a store file, appending to a string the caller owns. A
 * short-lived writer widens that string, fills it through a raw cursor while recursing through
 * objects and arrays, and cuts it back to the written length when destroyed. Space is reserved
 * before bytes are copied, and growth may move the storage, so positions are kept as offsets
 * across it. The public functions at the end each build one writer for a single call.
 */
#include "store_file_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace flipledger::store {
namespace {

using bridge::Json;

// For each byte: 0 when written as itself, otherwise the letter after the reverse solidus
// ('u' for the \u00XX form).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  // Mark the whole control range first, so that the short forms below replace 'u' for the bytes
  // that have one.
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Whether any of the eight bytes in `word` needs an escape: below 0x20, '"' or '\'. Exact about
// presence; bytes of 0x80 and above never match.
constexpr bool any_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  // A zero byte borrows when 1 is subtracted, which sets its high bit: for '"', 0x22 ^ 0x22 = 0
  // becomes 0xFF. The borrow can also flag the byte above a match, so the result tells whether
  // there is a match, not where.
  const auto has_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  return ((word - ones * 0x20) & ~word & highs) | has_zero(word ^ (ones * '"')) |
         has_zero(word ^ (ones * '\\'));
}

// Writes into the string's own storage through a cursor: far fewer checks than one append per
// piece. The string is cut to what was written at the end.
class LayoutWriter {
 public:
  explicit LayoutWriter(std::string& out) : out_(out) {
    const std::size_t used = out_.size();
    // Take over capacity the string already has, so a buffer reserved by the caller is used
    // without reallocating. Until the destructor runs, the string's size includes unwritten
    // filler, so nothing else may use it.
    out_.resize(std::max(out_.capacity(), used + 4096));
    cursor_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  ~LayoutWriter() { out_.resize(static_cast<std::size_t>(cursor_ - out_.data())); }
  LayoutWriter(const LayoutWriter&) = delete;
  LayoutWriter& operator=(const LayoutWriter&) = delete;

  void value(const Json& value, int level) {
    switch (value.type()) {
      case Json::value_t::object: {
        const auto& members = value.get_ref<const Json::object_t&>();
        if (members.empty()) return text("{}");
        room(1);
        *cursor_++ = '{';
        bool first = true;
        for (const auto& [key, member] : members) {
          if (!first) room(1), *cursor_++ = ',';
          first = false;
          new_line(level + 1);
          string(key);
          text(": ");
          this->value(member, level + 1);
        }
        new_line(level);
        room(1);
        *cursor_++ = '}';
        return;
      }
      case Json::value_t::array: {
        const auto& elements = value.get_ref<const Json::array_t&>();
        if (elements.empty()) return text("[]");
        room(1);
        *cursor_++ = '[';
        bool first = true;
        for (const Json& element : elements) {
          if (!first) room(1), *cursor_++ = ',';
          first = false;
          new_line(level + 1);
          this->value(element, level + 1);
        }
        new_line(level);
        room(1);
        *cursor_++ = ']';
        return;
      }
      case Json::value_t::string: return string(value.get_ref<const std::string&>());
      // Unsigned and signed integers keep separate paths: a value above the signed 64-bit maximum
      // would not survive a shared signed conversion.
      case Json::value_t::number_unsigned: return integer(value.get<std::uint64_t>());
      case Json::value_t::number_integer: return integer(value.get<std::int64_t>());
      case Json::value_t::number_float: return number(value.get<double>());
      case Json::value_t::boolean: return value.get<bool>() ? text("true") : text("false");
      case Json::value_t::null:
      case Json::value_t::binary:
      case Json::value_t::discarded: return text("null");
    }
  }

  // A double in the shortest digits that read back as the same double, laid out positionally
  // for magnitudes from 1e-5 up to 1e16 and with an exponent otherwise.
  void number(double value) {
    // JSON has no form for infinities or NaN.
    if (!std::isfinite(value)) return text("null");
    char sci[32];  // "-d.ddddde-XXX"
    const char* const sci_end =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    // Covers the sign and either positional form; the longest has 24 bytes: "-0.", four zeros and
    // 17 digits.
    room(32);
    const char* p = sci;
    if (*p == '-') *cursor_++ = *p++;
    char digits[20];
    int count = 0;
    for (; *p != 'e'; ++p)
      if (*p != '.') digits[count++] = *p;
    // Here p is at the 'e', and to_chars always writes a sign after it, so the exponent's digits
    // start at p + 2.
    const bool negative_exponent = p[1] == '-';
    int exponent = 0;
    for (p += 2; p != sci_end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative_exponent) exponent = -exponent;

    if (exponent >= -5 && exponent < 16) {
      if (exponent < 0) {
        put("0.", 2);
        // 1.5e-3 has digits "15" and exponent -3, so two zeros follow "0." and the result is
        // 0.0015.
        std::memset(cursor_, '0', static_cast<std::size_t>(-exponent - 1));
        cursor_ += -exponent - 1;
        put(digits, count);
      } else if (const int whole = exponent + 1; count <= whole) {
        // 1200 has digits "12" and whole = 4: two zeros are added, then ".0", without which the
        // number would read back as an integer.
        put(digits, count);
        std::memset(cursor_, '0', static_cast<std::size_t>(whole - count));
        cursor_ += whole - count;
        put(".0", 2);
      } else {
        // 12.5 has digits "125" and whole = 2, so the point falls after "12".
        put(digits, whole);
        *cursor_++ = '.';
        put(digits + whole, count - whole);
      }
      return;
    }
    *cursor_++ = digits[0];
    if (count > 1) {
      *cursor_++ = '.';
      put(digits + 1, count - 1);
    }
    *cursor_++ = 'e';
    // Writing the exponent as an integer drops the plus sign and leading zeros of the scientific
    // form: "1e+21" becomes "1e21".
    integer(exponent);
  }

 private:
  // Makes room for `n` more bytes.
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cursor_) >= n) return;
    const std::size_t used = static_cast<std::size_t>(cursor_ - out_.data());
    // Doubling keeps the number of reallocations low, while used + n covers a single request
    // larger than that. Resizing may move the storage, so both pointers are rebuilt from the
    // offset.
    out_.resize(std::max(out_.size() * 2, used + n));
    cursor_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  // Does no check of its own: the caller must already have reserved n bytes with room().
  void put(const char* bytes, std::size_t n) {
    std::memcpy(cursor_, bytes, n);
    cursor_ += n;
  }

  template <std::size_t N>
  void text(const char (&literal)[N]) {
    room(N - 1);
    put(literal, N - 1);
  }

  template <class Integer>
  void integer(Integer value) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
    // space here.
    room(24);
    cursor_ = std::to_chars(cursor_, cursor_ + 24, value).ptr;
  }

  void new_line(int level) {
    static constexpr char kIndent[] = "\n                                                                ";
    auto spaces = static_cast<std::size_t>(level) * 2;
    room(1 + spaces);
    *cursor_++ = '\n';
    for (; spaces > 0;) {
      // The size of kIndent counts the line feed and the terminating null, hence the 2; deeper
      // indentation is copied in several pieces.
      const std::size_t n = std::min(spaces, sizeof kIndent - 2);
      put(kIndent + 1, n);
      spaces -= n;
    }
  }

  void string(const std::string& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    room(value.size() * 6 + 2);
    *cursor_++ = '"';
    const char* p = value.data();
    const char* const end = p + value.size();
    // Most text needs no escape: copy it eight bytes at a time.
    for (std::uint64_t word; end - p >= 8; p += 8) {
      std::memcpy(&word, p, 8);
      // The word is left uncopied and p stays at its start; the byte loop takes over from there to
      // the end of the string.
      if (any_escape(word)) break;
      std::memcpy(cursor_, &word, 8);
      cursor_ += 8;
    }
    for (; p != end; ++p) {
      const auto byte = static_cast<unsigned char>(*p);
      // Bytes of 0x80 and above have no entry in the table, so UTF-8 sequences pass through
      // unchanged.
      const char escape = kEscapes[byte];
      if (!escape) {
        *cursor_++ = *p;
      } else if (escape == 'u') {
        const char form[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        put(form, sizeof form);
      } else {
        const char form[2] = {'\\', escape};
        put(form, sizeof form);
      }
    }
    *cursor_++ = '"';
  }

  std::string& out_;
  char* cursor_;
  char* end_;
};

}  // namespace

void append_double(std::string& out, double value) {
  // The temporary writer is destroyed at the end of this statement, which trims the string before
  // the function returns.
  LayoutWriter(out).number(value);
}

void append_layout(std::string& out, const Json& value, int level) {
  LayoutWriter(out).value(value, level);
}

std::string store_file_bytes(const Json& entries) {
  std::string out;
  append_layout(out, entries);
  return out;
}

}  // namespace flipledger::store
