#pragma once
// Which copies of the store file to keep. As of a day, the rule keeps every copy dated within
// the 30 days that end on that day or later, and the latest copy of each of the 12 most recent
// months before that day's month that hold a copy (months without copies do not count, so
// however far a clock jumps, the latest copies of twelve months stay). A wrong clock in either
// direction costs no copy: a copy goes only when the rule drops it as of today and as of the day
// a correct clock might read instead, which is the newest copy's day when the clock reads
// earlier than it (a clock reset far back), or the newest earlier copy's day when that is more
// than 31 days before today (a clock set forward, or a program left unused). No copy goes for
// being dated after today.

#include <chrono>
#include <string>
#include <vector>

namespace flipledger::backup {

// The ids among `ids` to remove on `today`, oldest first. Texts that are not ids are never named.
std::vector<std::string> copies_to_remove(std::vector<std::string> ids,
                                          std::chrono::year_month_day today);

}  // namespace flipledger::backup
