#pragma once
// fs.readText: reads a text file the user picked in the Open dialog during this run.
//
// Bounds: at most kMaxReadBytes (50 MiB); only a regular file (a FIFO, device or folder is
// refused without waiting on it). The bytes are UTF-8 with or without a byte-order mark (the mark
// is dropped); bytes that are not valid UTF-8 are read as Windows-1252, what spreadsheets on
// Windows write, and the encoding says so.

#include <cstdint>
#include <optional>
#include <string>

#include "fs/picked_paths.h"
#include "result.h"

namespace flipledger::fs {

inline constexpr std::uint64_t kMaxReadBytes = 50ull * 1024 * 1024;

inline constexpr const char* kUtf8 = "utf-8";
inline constexpr const char* kWindows1252 = "windows-1252";

struct ReadText {
  std::string text;      // valid UTF-8
  std::string encoding;  // kUtf8 or kWindows1252: how the file's bytes were read
};

// `path_header` is the call's percent-encoded `path` header (absent when the call had none).
// Errors: those of requested_path, "forbidden path: P", "failed to open file at path: P with
// error: E", "not a regular file: P", "file is larger than 50 MiB: P",
// "failed to read file at path: P with error: E".
Result<ReadText> read_text(const PickedPaths& readable, const std::optional<std::string>& path_header);

// Bytes as text: UTF-8 without its byte-order mark, else every byte as its Windows-1252 character.
ReadText decode_text(std::string bytes);

}  // namespace flipledger::fs
