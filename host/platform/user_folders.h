#pragma once
// The desktop's per-user folders for the web view's profile: $XDG_DATA_HOME and
// $XDG_CACHE_HOME, or their defaults under the home folder.

#include <filesystem>

namespace flipledger::platform {

std::filesystem::path user_data_folder();
std::filesystem::path user_cache_folder();

}  // namespace flipledger::platform
