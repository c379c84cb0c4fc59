#pragma once
// Where the program keeps its per-user files.

#include <filesystem>
#include <optional>
#include <string>

namespace flipledger::platform {

// The user's application-data folder (settings and documents that belong to the user), or
// nothing when the system names none.
std::optional<std::filesystem::path> app_data_root();

// The user's cache folder (data the program can rebuild), or nothing when the system names none.
std::optional<std::filesystem::path> app_cache_root();

// The web view's profile of the program named `identifier`: its persistent data (the page's
// browser storage among it) and its cache. Nothing when the system names no folder for them.
struct WebViewProfile {
  std::filesystem::path data;
  std::filesystem::path cache;
};
std::optional<WebViewProfile> web_view_profile(const std::string& identifier);

// The user's folder for temporary files, made absolute against the current folder when the
// system names a relative one.
std::filesystem::path temporary_folder();

}  // namespace flipledger::platform
