#include "backup_rotation.h"

#include <algorithm>
#include <set>

#include "backup_names.h"

namespace flipledger::backup {
namespace {

constexpr std::chrono::days kRecentDays{30};
constexpr std::chrono::months kEarlierMonths{12};

}  // namespace

std::vector<std::string> copies_to_remove(std::vector<std::string> ids,
                                          std::chrono::year_month_day today) {
  using namespace std::chrono;
  const sys_days first_recent_day = sys_days(today) - (kRecentDays - days(1));
  const year_month this_month = today.year() / today.month();
  const year_month first_month = this_month - kEarlierMonths;

  // Ids sort as their moments do, so the last id seen in a month is its latest copy.
  std::sort(ids.begin(), ids.end());
  std::set<year_month> months_kept;
  std::vector<std::string> removed;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const auto date = date_of_copy(*it);
    if (!date) continue;
    const year_month month = date->year() / date->month();
    if (sys_days(*date) >= first_recent_day) {
      months_kept.insert(month);  // a recent copy is already its month's latest
      continue;
    }
    if (month >= first_month && month < this_month && months_kept.insert(month).second) continue;
    removed.push_back(*it);
  }
  std::reverse(removed.begin(), removed.end());
  return removed;
}

}  // namespace flipledger::backup
