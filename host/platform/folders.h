#pragma once
// Where the program keeps its per-user files.

#include <filesystem>
#include <optional>

namespace flipledger::platform {

// The user's application-data folder (settings and documents that belong to the user), or
// nothing when the system names none.
std::optional<std::filesystem::path> app_data_root();

// The user's cache folder (data the program can rebuild), or nothing when the system names none.
std::optional<std::filesystem::path> app_cache_root();

// The user's folder for temporary files, made absolute against the current folder when the
// system names a relative one.
std::filesystem::path temporary_folder();

}  // namespace flipledger::platform
