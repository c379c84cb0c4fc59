#pragma once
// fs.readText: reads a text file the user picked in the Open dialog during this run.
//
// Bounds: at most kMaxReadBytes (50 MiB); only a regular file (a FIFO, device or folder is
// refused without waiting on it). The bytes become text as decode_text reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "fs/picked_paths.h"
#include "fs/text_decoding.h"
#include "result.h"

namespace flipledger::fs {

inline constexpr std::uint64_t kMaxReadBytes = 50ull * 1024 * 1024;

// `path_header` is the call's percent-encoded `path` header (absent when the call had none).
// Errors: those of requested_path, "forbidden path: P", "failed to open file at path: P with
// error: E", "not a regular file: P", "file is larger than 50 MiB: P",
// "failed to read file at path: P with error: E".
Result<DecodedText> read_text(const PickedPaths& readable, const std::optional<std::string>& path_header);

}  // namespace flipledger::fs
