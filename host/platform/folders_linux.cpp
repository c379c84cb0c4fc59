// The XDG base directories: $XDG_DATA_HOME and $XDG_CACHE_HOME, falling back to folders under
// the home folder. A relative value is ignored, as the XDG rules require. Temporary files go to
// $TMPDIR, else /tmp.

#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace flipledger::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// $HOME, else the home folder of the user's account entry.
std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* under_home) {
  if (auto folder = absolute_env(variable)) return folder;
  if (auto home = home_folder()) return *home / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> app_data_root() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> app_cache_root() {
  return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path root = tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  return ec ? root : absolute;
}

// A folder of the program's own under each: the store's folder holds only what the user's
// data is.
std::optional<WebViewProfile> web_view_profile(const std::string& identifier) {
  auto data = app_data_root();
  auto cache = app_cache_root();
  if (!data || !cache) return std::nullopt;
  return WebViewProfile{*data / identifier / "webview", *cache / identifier / "webview"};
}

}  // namespace flipledger::platform
