#pragma once
// Replacing a file's whole content so that a crash, a full disk or a failed write part-way
// leaves either the old file or the new one, never a mix, and a completed write survives
// a power cut.

#include <filesystem>
#include <optional>
#include <string_view>

#include "result.h"

namespace flipledger::store {

// Creates the missing folders above `target`, writes `bytes` to a temporary file beside it,
// flushes it to disk, renames it over `target` and flushes the folder. A symbolic link at
// `target` is written through. Errors are the system's texts with " (os error N)".
Result<void> replace_file_durably(const std::filesystem::path& target, std::string_view bytes);

// Moves the regular file at `path` aside to "<path>.unreadable-<UTC date and time>" and gives
// the new name; nothing when there is no regular file at `path`.
Result<std::optional<std::filesystem::path>> set_file_aside(const std::filesystem::path& path);

}  // namespace flipledger::store
