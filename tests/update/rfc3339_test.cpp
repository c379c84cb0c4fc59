/*
 * Checks reading and writing of RFC 3339 date-times as a pair: accepted texts are parsed and
 * written back, and rejected ones must give their exact error. Writing normalises the text, so the
 * two columns of the first table differ where the input used another spelling of the same moment.
 */
#include "rfc3339.h"

#include <gtest/gtest.h>

namespace flipledger::update {
namespace {

// Fractions come back with no digits, or with 3, 6 or 9: ".5" becomes ".500", ".000" disappears,
// and a tenth digit is dropped. Second 60 is accepted as a leap second, also in local time:
// 08:59:60 at +09:00 is 23:59:60 in UTC.
TEST(Rfc3339, ReadsAndWritesBackInTheGivenOffset) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z"},
      {"2024-05-01t12:30:00z", "2024-05-01T12:30:00Z"},
      {"2024-05-01T12:30:00+02:00", "2024-05-01T12:30:00+02:00"},
      {"2024-05-01T23:59:59-09:30", "2024-05-01T23:59:59-09:30"},
      {"2024-05-01T12:30:00+00:00", "2024-05-01T12:30:00Z"},
      {"2024-05-01T12:30:00.5+01:00", "2024-05-01T12:30:00.500+01:00"},
      {"2024-05-01T12:30:00.000001Z", "2024-05-01T12:30:00.000001Z"},
      {"2024-05-01T12:30:00.123456789Z", "2024-05-01T12:30:00.123456789Z"},
      {"2024-05-01T12:30:00.1234567891Z", "2024-05-01T12:30:00.123456789Z"},
      {"2024-05-01T12:30:00.000Z", "2024-05-01T12:30:00Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2017-01-01T08:59:60.5+09:00", "2017-01-01T08:59:60.500+09:00"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(format_rfc3339(*parsed), c.written) << c.text;
  }
  auto offset = parse_rfc3339("2024-05-01T12:30:00-09:30");
  ASSERT_TRUE(offset);
  // The sign covers hours and minutes: -(9 * 60 + 30) = -570. The hour stays 12 as written and is
  // not converted to UTC, where it would be 22.
  EXPECT_EQ(offset->offset_minutes, -570);
  EXPECT_EQ(offset->hour, 12);
}

// The day is checked against its month and year: 29 February fails in 2023 but passes in 2024
// above. An offset is required, so a text that ends after the seconds is refused.
TEST(Rfc3339, RejectsPartialAndOutOfRangeTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"2024-05-01", "premature end of input: a time is required after the date"},
      {"2024-05-01T12:30:00", "expected 'Z' or an offset such as +02:00"},
      {"2024-05-01 12:30:00Z", "expected 'T' between the date and the time"},
      {"2024-5-01T12:30:00Z", "expected 2 digits for the month"},
      {"2024-05-01T12:30Z", "expected ':' after the minute"},
      {"2024-05-01T12:30:00.Z", "expected digits after the decimal point"},
      {"2024-05-01T12:30:00+0200", "expected ':' in the offset"},
      {"2024-05-01T12:30:00+24:00", "offset out of range"},
      {"2024-05-01T12:30:00Zx", "unexpected characters after the date-time"},
      {"2024-13-01T12:30:00Z", "month out of range"},
      {"2023-02-29T12:30:00Z", "day out of range"},
      {"2024-04-31T12:30:00Z", "day out of range"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T12:60:00Z", "minute out of range"},
      {"2024-05-01T12:30:61Z", "second out of range"},
      {"", "expected 4 digits for the year"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text, c.error) << c.text;
  }
}

}  // namespace
}  // namespace flipledger::update
