#pragma once
// Whether a WebView2 runtime is installed for the program's web view (Windows only): without one
// the window would stay blank.

namespace flipledger::platform {

// True when WebView2Loader.dll loads from the program's folder and finds a runtime.
bool webview2_runtime_installed();

}  // namespace flipledger::platform
