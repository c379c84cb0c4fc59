/*
 * Opens a program through ShellExecuteW, turning UTF-8 text into wide strings, and builds the path
 * of msiexec from SYSTEMROOT, given back as UTF-8 so that it can be passed in as `file`.
 */
#include "shell_start.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>

#include "os_error.h"

namespace flipledger::platform {
namespace {

// The char8_t copy makes path read the bytes as UTF-8 rather than in the process's code page.
std::wstring shell_wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

}  // namespace

Result<void> shell_start(const std::string& file, const std::vector<std::string>& parameters) {
  std::string joined;
  // {"/i", "a.msi"} becomes "/i a.msi"; nothing is quoted here.
  for (const std::string& p : parameters) joined += (joined.empty() ? "" : " ") + p;
  const std::wstring wide_file = shell_wide(file), wide_parameters = shell_wide(joined);
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide_file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW));
  // Values up to 32 are errors; the last error names the system's reason.
  if (started <= 32) return os_error(static_cast<int>(GetLastError()));
  return {};
}

std::string msi_installer_program() {
  const wchar_t* root = _wgetenv(L"SYSTEMROOT");
  if (!root) return "msiexec.exe";
  const auto path = (std::filesystem::path(root).native() + L"\\System32\\msiexec.exe");
  const std::u8string text = std::filesystem::path(path).u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace flipledger::platform
