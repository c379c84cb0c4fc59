// RFC 3339 date-times from manifests: one that reads is written in a form that reads back as
// the same date-time, and formatting is stable.

#include <cstdint>

#include "fuzz_check.h"
#include "rfc3339.h"

using flipledger::fuzz::check;
using namespace flipledger::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = parse_rfc3339(flipledger::fuzz::as_text(data, size));
  if (!value) return 0;
  check(value->month >= 1 && value->month <= 12 && value->day >= 1 && value->day <= 31 &&
            value->hour <= 23 && value->minute <= 59 && value->second <= 60 &&
            value->nanosecond < 1'000'000'000 && value->offset_minutes > -24 * 60 &&
            value->offset_minutes < 24 * 60,
        "every field is in its range");
  const std::string written = format_rfc3339(*value);
  const auto again = parse_rfc3339(written);
  check(again.ok(), "a written date-time reads");
  check(*again == *value, "it reads as the same date-time");
  check(format_rfc3339(*again) == written, "writing is stable");
  return 0;
}
