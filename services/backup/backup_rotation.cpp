#include "backup_rotation.h"

#include <algorithm>
#include <optional>
#include <set>

#include "backup_names.h"

namespace flipledger::backup {
namespace {

using namespace std::chrono;

constexpr days kRecentDays{30};
constexpr std::size_t kEarlierMonths = 12;
constexpr days kLongestTrustedGap{31};
constexpr days kFurthestAhead = floor<days>(months(13));

struct Dated {
  std::string id;
  sys_days date;
};

// The day the rotation thins the copies as of (see the header).
sys_days reference_day(const std::vector<Dated>& newest_first, sys_days today) {
  for (const Dated& copy : newest_first) {
    if (copy.date >= today) continue;
    return today - copy.date > kLongestTrustedGap ? copy.date : today;
  }
  return today;
}

}  // namespace

std::vector<std::string> copies_to_remove(std::vector<std::string> ids, year_month_day today) {
  // Ids sort as their moments do, so the first id seen in a month, newest first, is its latest.
  std::sort(ids.begin(), ids.end(), std::greater<>());
  std::vector<Dated> copies;
  for (std::string& id : ids)
    if (const auto date = date_of_copy(id)) copies.push_back({std::move(id), sys_days(*date)});

  const sys_days reference = reference_day(copies, sys_days(today));
  const sys_days first_recent_day = reference - (kRecentDays - days(1));
  const sys_days furthest_ahead = sys_days(today) + kFurthestAhead;
  const year_month reference_month = year_month_day(reference).year() / year_month_day(reference).month();

  std::set<year_month> earlier_months;  // months before the reference month that hold a copy
  std::vector<std::string> removed;
  for (Dated& copy : copies) {
    const year_month_day date(copy.date);
    const year_month month = date.year() / date.month();
    const bool first_of_month = month < reference_month && earlier_months.insert(month).second;
    if (copy.date > furthest_ahead) {
      removed.push_back(std::move(copy.id));
      continue;
    }
    if (copy.date >= first_recent_day) continue;
    if (first_of_month && earlier_months.size() <= kEarlierMonths) continue;
    removed.push_back(std::move(copy.id));
  }
  std::reverse(removed.begin(), removed.end());
  return removed;
}

}  // namespace flipledger::backup
