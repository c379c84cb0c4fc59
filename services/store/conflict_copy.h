#pragma once
// Keeping a version of a store file that another writer made, before this store's own version
// takes its place: "backups/<stem>-conflict-YYYY-MM-DD-HHMMSS.json" beside the file.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "result.h"

namespace flipledger::store {

// Writes `bytes` durably as the conflict copy of the store file `file` at `now` (UTC) and gives
// its path. As private as the other copies (private_copies.h). Never replaces another copy: a
// second one in the same second is named "…-2.json", then "…-3.json". Errors are the system's
// texts with " (os error N)".
Result<std::filesystem::path> keep_conflict_copy(
    const std::filesystem::path& file, std::string_view bytes,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace flipledger::store
