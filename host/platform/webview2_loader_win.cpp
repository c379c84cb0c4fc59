/*
 * Finds the program's folder, loads the WebView2 loader DLL from there by full path and looks up
 * two of its functions by name. The outcome is kept in a function-local static, so later callers
 * get a copy of the first result. The version query goes through those function pointers, and the
 * yes/no check chains both steps.
 */
#include "platform/webview2_loader_win.h"
#include "platform/webview2_runtime.h"

#include <filesystem>

#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that doesn't fit returns the full buffer size, so only a smaller length is complete:
    // 260 of 260 means cut off, and the next try has 520.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

Result<WebView2Loader> load_webview2_loader() {
  // A failure is kept too: a DLL put in place later is noticed only after a restart.
  static const Result<WebView2Loader> loaded = []() -> Result<WebView2Loader> {
    const std::filesystem::path folder = program_folder();
    if (folder.empty()) return Error{"the program's own folder is unknown"};
    const std::filesystem::path dll = folder / L"WebView2Loader.dll";
    HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return Error{"WebView2Loader.dll cannot be loaded from " + utf8_text(folder.wstring())};
    WebView2Loader loader;
    loader.create_environment = reinterpret_cast<WebView2Loader::CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    loader.available_version = reinterpret_cast<WebView2Loader::AvailableVersion>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    // The module is never freed, because the returned pointers lead into it.
    if (!loader.create_environment || !loader.available_version)
      return Error{"WebView2Loader.dll lacks the functions the program needs"};
    return loader;
  }();
  return loaded;
}

std::optional<std::string> installed_runtime_version(const WebView2Loader& loader) {
  LPWSTR version = nullptr;
  const HRESULT found = loader.available_version(nullptr, &version);
  if (FAILED(found) || !version) return std::nullopt;
  std::string text = utf8_text(version);
  // The loader allocated this text for the caller, so it is freed once copied.
  CoTaskMemFree(version);
  return text;
}

bool webview2_runtime_installed() {
  auto loader = load_webview2_loader();
  return loader && installed_runtime_version(*loader).has_value();
}

}  // namespace flipledger::platform
