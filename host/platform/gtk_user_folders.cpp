/*
 * Copies GLib's per-user data and cache folder names, which GLib owns, into paths.
 */
#include <glib.h>

#include "platform/user_folders.h"

namespace flipledger::platform {

std::filesystem::path user_data_folder() { return g_get_user_data_dir(); }

std::filesystem::path user_cache_folder() { return g_get_user_cache_dir(); }

}  // namespace flipledger::platform
