#pragma once
// Which copies of the store file to keep: every copy dated within the 30 days that end today,
// the latest copy of each of the 12 calendar months before today's month, and any copy dated
// after today (a clock set back must not cost copies). Everything else goes.

#include <chrono>
#include <string>
#include <vector>

namespace flipledger::backup {

// The ids among `ids` to remove on `today`, oldest first. Texts that are not ids are never named.
std::vector<std::string> copies_to_remove(std::vector<std::string> ids,
                                          std::chrono::year_month_day today);

}  // namespace flipledger::backup
