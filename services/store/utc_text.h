#pragma once
// A moment as UTC text in names of files (set-aside files, conflict copies).

#include <chrono>
#include <string>

namespace flipledger::store {

// `moment` in UTC, laid out by the strftime `format` (at most 31 characters long).
std::string utc_text(std::chrono::system_clock::time_point moment, const char* format);

}  // namespace flipledger::store
