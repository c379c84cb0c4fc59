#pragma once
// The path a write or read names: the `path` header of fs.writeText or fs.readText,
// percent-encoded by the page, checked and turned into a file-system path (a "file:" address
// becomes its path).

#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace flipledger::fs {

// Errors: "missing file path", "path is not a valid UTF-8", the ".." refusal,
// "URL is not a valid path".
Result<std::filesystem::path> requested_path(const std::optional<std::string>& header);

// The refusal of a path that climbs up with "..".
inline constexpr const char* kTraversalError =
    "cannot traverse directory, rewrite the path without the use of `../`";

}  // namespace flipledger::fs
