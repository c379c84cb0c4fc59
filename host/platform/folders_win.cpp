// The user's known folders as Windows names them: the roaming application data (settings and
// documents that follow the user), the local application data (what this machine can rebuild),
// and the temporary folder of GetTempPathW (%TMP%, else %TEMP%, else the profile's).

#include "platform/folders.h"
#include "platform/path_text.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <system_error>

namespace flipledger::platform {
namespace {

struct TaskMemFreeing {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

// Nothing when Windows cannot give the folder; it is never created here.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* text = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  // The text is the caller's to free on failure too (it is then null or empty).
  const std::unique_ptr<wchar_t, TaskMemFreeing> owned(text);
  if (FAILED(result) || !text || !*text) return std::nullopt;
  return std::filesystem::path(text);
}

}  // namespace

std::optional<std::filesystem::path> app_data_root() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> app_cache_root() { return known_folder(FOLDERID_LocalAppData); }

// The local (non-roaming) application data, as the web view keeps its cache beside its data.
std::optional<WebViewProfile> web_view_profile(const std::string& identifier) {
  auto local = app_cache_root();
  if (!local) return std::nullopt;
  const std::filesystem::path folder = *local / path_from_utf8(identifier);
  return WebViewProfile{folder, folder};
}

std::filesystem::path temporary_folder() {
  // The documented longest answer, its closing separator and terminator included.
  wchar_t text[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, text);
  // Without an answer (it falls back to the Windows folder itself, so this is all but never),
  // the current folder.
  std::filesystem::path root = length > 0 && length < MAX_PATH + 2 ? std::filesystem::path(text, text + length)
                                                                   : std::filesystem::path(L".");
  // "C:\Temp\" is named without its closing separator; a root such as "C:\" keeps it.
  if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  return ec ? root : absolute;
}

}  // namespace flipledger::platform
