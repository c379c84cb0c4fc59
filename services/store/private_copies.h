#pragma once
// The privacy of the copies kept of a store file (daily copies, copies kept before a restore,
// conflict copies): their folder is the owner's only, and each copy gets the file's permissions.

#include <filesystem>

namespace flipledger::store {

// Makes `folder` 0700, with the folders above it; a folder of this user's that is wider is
// narrowed (Windows: made only, the per-user folders being private by their access lists). A
// link or anything else in its place is left to fail the write. 0 or the system's code.
int make_private_folder(const std::filesystem::path& folder);

// The permissions (the low nine bits) a copy of the store file `file` gets: the file's own, or
// 0600 when there is no regular file there.
unsigned copy_mode_of(const std::filesystem::path& file);

}  // namespace flipledger::store
