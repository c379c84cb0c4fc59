#pragma once
// Replacing a file's whole content so that a crash, a full disk or a failed write part-way
// leaves either the old file or the new one, never a mix, and a completed write survives
// a power cut.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "result.h"

namespace flipledger::store {

// Told the bytes of the regular file that a write replaced; an error when that version could
// not be kept, which puts it back in place and fails the write.
using KeepReplaced = std::function<Result<void>(std::string_view replaced)>;

// Creates the missing folders above `target`, writes `bytes` to a temporary file beside it,
// flushes it to disk, renames it over `target` and flushes the folder. A symbolic link at
// `target` is written through; a read-only file at `target` is not replaced. Errors are the
// system's texts with " (os error N)".
//
// With `keep`, the new file is swapped in atomically (renameat2 RENAME_EXCHANGE) and `keep` is
// told what it replaced, so that a version someone else wrote at the last moment is never lost
// unseen; a file that appeared where there was none is swapped the same way. Where the file
// system refuses the swap, a plain rename replaces the file and `keep` is not told.
Result<void> replace_file_durably(const std::filesystem::path& target, std::string_view bytes,
                                  const KeepReplaced& keep = {});

// Writes `bytes` to a new file at `target` with the permissions `mode` (the low nine bits), as
// replace_file_durably does, but never replaces a file: false when `target` exists already,
// whoever made it and however late. The folder must exist.
Result<bool> create_file_durably(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned mode);

// Removes the temporary files that writes of `target` left beside it when their process ended
// part-way (a crash, a power cut). A file goes only when its writer's process has ended and it
// is more than an hour old: another instance may be writing, and one in another PID namespace
// or on another computer sharing the folder looks like an ended process.
void remove_stale_temporaries(const std::filesystem::path& target);

// The same for the temporary files of every file in `folder`.
void remove_stale_temporaries_in(const std::filesystem::path& folder);

// Moves the regular file at `path` aside to "<path>.unreadable-<UTC date and time>" and gives
// the new name; nothing when there is no regular file at `path`.
Result<std::optional<std::filesystem::path>> set_file_aside(const std::filesystem::path& path);

}  // namespace flipledger::store
