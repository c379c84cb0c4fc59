#pragma once
// Which copies of the store file to keep. Copies are thinned as of a reference day: today, or,
// when the newest copy before today is more than 31 days older (a clock set forward, or a
// program left unused), that copy's day, so that one save with a wrong clock removes nothing. Kept are every copy dated within the 30 days that end on
// the reference day or later, and the latest copy of each of the 12 most recent months before
// the reference day's month that hold a copy (months without copies do not count, so however
// far a clock jumps, the latest copies of twelve months stay). A copy dated more than 13
// months after today comes from no clock set back by mistake and goes; everything else goes
// too.

#include <chrono>
#include <string>
#include <vector>

namespace flipledger::backup {

// The ids among `ids` to remove on `today`, oldest first. Texts that are not ids are never named.
std::vector<std::string> copies_to_remove(std::vector<std::string> ids,
                                          std::chrono::year_month_day today);

}  // namespace flipledger::backup
