/*
 * Splits a moment into UTC calendar fields and lets strftime lay them out.
 */
#include "utc_text.h"

#include <ctime>

namespace flipledger::store {

std::string utc_text(std::chrono::system_clock::time_point moment, const char* format) {
  using namespace std::chrono;
  // The calendar of <chrono> in place of gmtime_r, which not every C library has.
  const auto second = floor<seconds>(moment);
  // Rounding down, not towards zero, keeps the time of day within 00:00:00 to 23:59:59 before 1970
  // too.
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss time{second - day};
  std::tm parts{};
  parts.tm_year = static_cast<int>(date.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.tm_hour = static_cast<int>(time.hours().count());
  parts.tm_min = static_cast<int>(time.minutes().count());
  parts.tm_sec = static_cast<int>(time.seconds().count());
  char text[32];
  // strftime returns 0 when the text and its ending null do not fit, which gives an empty string.
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

}  // namespace flipledger::store
