/*
 * Reads a date-time strictly from left to right and writes one back. The parser runs its steps
 * without testing each result, because the reader remembers the first failure and later steps then
 * do nothing; that error is returned before the range checks. The formatter makes no checks and
 * expects fields such as the parser returns.
 */
#include "rfc3339.h"

#include <cstdio>

namespace flipledger::update {

namespace {

// Reads the text left to right; the first failure keeps its message and stops every later step.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // An empty message means no failure, so fail() needs a text that is not empty.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Takes exactly `count` digits: "2024" builds up 2, 20, 202, 2024. After an earlier failure
  // `out` is left as it was.
  bool digits(int count, int& out, const char* what) {
    if (failed()) return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (!digit_next()) return fail(std::string("expected ") + std::to_string(count) + " digits for the " + what);
      out = out * 10 + (text_[pos_++] - '0');
    }
    return true;
  }

  // The next character, which must be one of `one_of`; '\0' after a failure.
  char expect(std::string_view one_of, const char* what) {
    if (failed()) return '\0';
    if (at_end() || one_of.find(text_[pos_]) == std::string_view::npos) {
      fail(std::string("expected ") + what);
      return '\0';
    }
    return text_[pos_++];
  }

  // Takes `c` if it comes next; otherwise nothing is consumed and no failure is recorded, which
  // suits the optional parts.
  bool accept(char c) {
    if (failed() || at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool digit_next() const { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Call only when digit_next() is true: the position is not checked here.
  int take_digit() { return text_[pos_++] - '0'; }

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  DateTime t;
  in.digits(4, t.year, "year");
  in.expect("-", "'-' after the year");
  in.digits(2, t.month, "month");
  in.expect("-", "'-' after the month");
  in.digits(2, t.day, "day");
  // A bare date gets a message of its own; without this step expect() would report the missing
  // 'T'.
  if (!in.failed() && in.at_end()) in.fail("premature end of input: a time is required after the date");
  in.expect("Tt", "'T' between the date and the time");
  in.digits(2, t.hour, "hour");
  in.expect(":", "':' after the hour");
  in.digits(2, t.minute, "minute");
  in.expect(":", "':' after the minute");
  in.digits(2, t.second, "second");
  if (in.accept('.')) {
    int count = 0;
    // Digits past the ninth are consumed but not stored. Fewer than nine are scaled up below:
    // ".25" gives 25, and seven more factors of ten make 250000000.
    for (; in.digit_next(); ++count) {
      const int digit = in.take_digit();
      if (count < 9) t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(digit);
    }
    if (count == 0) in.fail("expected digits after the decimal point");
    for (; count < 9; ++count) t.nanosecond *= 10;
  }
  // After a failure both accept() calls give false, so the block is entered, but its reads do
  // nothing and the offset stays 0.
  if (!in.accept('Z') && !in.accept('z')) {
    const char sign = in.expect("+-", "'Z' or an offset such as +02:00");
    int hours = 0, minutes = 0;
    in.digits(2, hours, "offset hour");
    in.expect(":", "':' in the offset");
    in.digits(2, minutes, "offset minute");
    if (!in.failed() && (hours > 23 || minutes > 59)) in.fail("offset out of range");
    // "+02:00" gives 120 and "-05:30" gives -330.
    t.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  if (!in.failed() && !in.at_end()) in.fail("unexpected characters after the date-time");
  if (in.failed()) return Error{in.error()};
  // The month goes first, since days_in_month() indexes its table with it.
  if (t.month < 1 || t.month > 12) return Error{"month out of range"};
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return Error{"day out of range"};
  if (t.hour > 23) return Error{"hour out of range"};
  if (t.minute > 59) return Error{"minute out of range"};
  if (t.second > 60) return Error{"second out of range"};  // 60: a leap second
  return t;
}

std::string format_rfc3339(const DateTime& t) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month,
                        t.day, t.hour, t.minute, t.second);
  std::string out(text, static_cast<std::size_t>(n));
  if (t.nanosecond != 0) {
    std::uint32_t value = t.nanosecond;
    int digits = 9;
    // Drops trailing groups of three zeros: 250000000 ends as 250 with 3 digits, written ".250",
    // and 1000 as 1 with 6 digits, written ".000001".
    while (digits > 3 && value % 1000 == 0) {
      value /= 1000;
      digits -= 3;
    }
    n = std::snprintf(text, sizeof text, ".%0*u", digits, value);
    out.append(text, static_cast<std::size_t>(n));
  }
  if (t.offset_minutes == 0) {
    out += 'Z';
  } else {
    // The sign is written apart, because dividing -330 directly would make both the hours and the
    // minutes negative.
    const int magnitude = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
    n = std::snprintf(text, sizeof text, "%c%02d:%02d", t.offset_minutes < 0 ? '-' : '+',
                      magnitude / 60, magnitude % 60);
    out.append(text, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace flipledger::update
