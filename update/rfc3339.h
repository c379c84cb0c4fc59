#pragma once
// RFC 3339 date-times ("2024-05-01T12:30:00.25+02:00"), read and written back with the offset
// they were given in.

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace flipledger::update {

struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;  // digits beyond the ninth are dropped
  int offset_minutes = 0;        // east of UTC; "Z" and "-00:00" read as 0

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A full date-time: date, "T" (or "t"), time, optional fraction, then "Z" or ±hh:mm. Second 60
// (a leap second) is read and written back as it is.
Result<DateTime> parse_rfc3339(std::string_view text);

// The same instant in the same offset: "Z" for offset 0, the fraction in groups of three
// digits (milli-, micro- or nanoseconds), none when it is zero.
std::string format_rfc3339(const DateTime& value);

}  // namespace flipledger::update
