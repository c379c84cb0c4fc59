#pragma once
// WebView2Loader.dll, shipped beside the program: it finds the installed WebView2 runtime and
// starts the browser processes. Taken from the program's own folder only, never from the
// search path.

#include <optional>
#include <string>

#include "result.h"
#include "webview2_sdk.h"

namespace flipledger::platform {

struct WebView2Loader {
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
      PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

  CreateEnvironment create_environment = nullptr;
  AvailableVersion available_version = nullptr;
};

// Loads the DLL once for the process's life. Fails with a text naming what is missing.
Result<WebView2Loader> load_webview2_loader();

// The version of the runtime the loader would start; nullopt when none is installed.
std::optional<std::string> installed_runtime_version(const WebView2Loader& loader);

}  // namespace flipledger::platform
