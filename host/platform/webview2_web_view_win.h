#pragma once
// The WebView2 web view (create_web_view on Windows), made with the functions it takes from
// the system handed in: the loader's environment and the shell's start of an outside address
// in the program, a test's own in tests.

#include <functional>
#include <memory>
#include <string>

#include "platform/web_view.h"
#include "webview2_sdk.h"

namespace flipledger::platform {

struct WebView2System {
  // CreateCoreWebView2EnvironmentWithOptions without its browser folder (the installed runtime).
  std::function<HRESULT(PCWSTR profile_folder, ICoreWebView2EnvironmentOptions* options,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>
      create_environment;
  // Opens a web or mail address the user followed in the system's program for it.
  std::function<void(const std::string& uri)> open_outside;
};

// Creates the environment and the view in options.parent_window, waiting for both (and for the
// page scripts to be added) by running the thread's messages; then starts loading the page.
Result<std::shared_ptr<WebView>> create_webview2_view(WebViewOptions options, WebView2System system);

// What the view gives the environment besides the profile folder: the browser switch and no
// browser extensions.
inline constexpr wchar_t kWebView2BrowserArguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

}  // namespace flipledger::platform
