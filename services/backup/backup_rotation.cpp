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

struct Dated {
  std::string id;
  sys_days date;
};

// The days a correct clock may read (see the header): today, and the newest copy's day when
// the clock reads earlier than it, or the newest earlier copy's day when that is long past.
std::vector<sys_days> reference_days(const std::vector<Dated>& newest_first, sys_days today) {
  std::vector<sys_days> days{today};
  if (newest_first.empty()) return days;
  if (newest_first.front().date > today) {
    days.push_back(newest_first.front().date);
    return days;
  }
  for (const Dated& copy : newest_first) {
    if (copy.date >= today) continue;
    if (today - copy.date > kLongestTrustedGap) days.push_back(copy.date);
    break;
  }
  return days;
}

// Marks in `kept` the copies that thinning as of `reference` keeps: every copy dated within the
// 30 days that end on it or later, and the latest copy of each of the 12 most recent months
// before its month that hold a copy.
void keep_as_of(sys_days reference, const std::vector<Dated>& newest_first, std::vector<bool>& kept) {
  const sys_days first_recent_day = reference - (kRecentDays - days(1));
  const year_month_day reference_date(reference);
  const year_month reference_month = reference_date.year() / reference_date.month();
  std::set<year_month> earlier_months;  // months before the reference month that hold a copy
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    const year_month_day date(newest_first[i].date);
    const year_month month = date.year() / date.month();
    const bool first_of_month = month < reference_month && earlier_months.insert(month).second;
    if (newest_first[i].date >= first_recent_day || (first_of_month && earlier_months.size() <= kEarlierMonths))
      kept[i] = true;
  }
}

}  // namespace

std::vector<std::string> copies_to_remove(std::vector<std::string> ids, year_month_day today) {
  // Ids sort as their moments do, so the first id seen in a month, newest first, is its latest.
  std::sort(ids.begin(), ids.end(), std::greater<>());
  std::vector<Dated> copies;
  for (std::string& id : ids)
    if (const auto date = date_of_copy(id)) copies.push_back({std::move(id), sys_days(*date)});

  // A copy goes only when the rule removes it as of every day the clock may rightly read.
  std::vector<bool> kept(copies.size(), false);
  for (const sys_days reference : reference_days(copies, sys_days(today))) keep_as_of(reference, copies, kept);
  std::vector<std::string> removed;
  for (std::size_t i = copies.size(); i-- > 0;)
    if (!kept[i]) removed.push_back(std::move(copies[i].id));
  return removed;
}

}  // namespace flipledger::backup
