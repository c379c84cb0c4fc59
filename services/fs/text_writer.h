#pragma once
// fs.writeText: writes the page's bytes, unchanged, to a file the user picked during this run.

#include <optional>
#include <string>

#include "bridge/payload.h"
#include "fs/picked_paths.h"
#include "result.h"

namespace flipledger::fs {

// `path_header` is the call's percent-encoded `path` header (absent when the call had none).
// The file is created or truncated, never a folder; every byte is written before success.
Result<void> write_text(const PickedPaths& writable, const std::optional<std::string>& path_header,
                        const bridge::Bytes& bytes);

}  // namespace flipledger::fs
