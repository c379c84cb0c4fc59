#pragma once
// The desktop shell: the window `main`, its web view and the event loop, on whatever the
// platform layer gives (GTK 3 and WebKitGTK, or Win32 and WebView2).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop_shell.h"
#include "platform/web_view.h"

namespace flipledger::platform {

// Additions for the end-to-end test harness; the program itself uses none.
struct ShellHooks {
  std::vector<std::string> extra_scripts;  // run after the host's own page scripts
  std::map<std::string, std::function<void(std::string)>> message_handlers;
  // Sees every request of the private scheme first; returns true when it answered it.
  std::function<bool(const bridge::HttpRequest&, bridge::ResponseSink&)> intercept;
  // Makes the web view in place of the system's (one over a test double of its interfaces).
  std::function<Result<std::shared_ptr<WebView>>(WebViewOptions)> make_view;
};

class WebShell final : public DesktopShell {
 public:
  explicit WebShell(ShellHooks hooks = {});
  ~WebShell() override;

  bridge::PageLink& page_link() override;
  Result<void> create_window(const AppConfig& config, const WindowDescription& window, const PageSetup& page,
                             PageRequests& requests) override;
  void run() override;

  // The icon of the windows created after this call: a square RGBA image of `size` pixels a
  // side, which must outlive the shell. GTK only: a Windows window takes the program file's own.
  void set_window_icon(std::span<const std::uint8_t> rgba, int size);

  // The window that dialogs belong to (a GtkWindow* or an HWND) once it exists, else nullptr.
  void* dialog_owner();

 private:
  void close_windows();

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace flipledger::platform
