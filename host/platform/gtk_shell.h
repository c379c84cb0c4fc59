#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the window `main`, its web view and the event loop.

#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop_shell.h"

typedef struct _GtkWindow GtkWindow;

namespace flipledger::platform {

// Additions for the end-to-end test harness; the program itself uses none.
struct ShellHooks {
  std::vector<std::string> extra_scripts;  // run after the host's own page scripts
  std::map<std::string, std::function<void(std::string)>> message_handlers;
  // Sees every request of the private scheme first; returns true when it answered it.
  std::function<bool(const bridge::HttpRequest&, bridge::ResponseSink&)> intercept;
};

class GtkShell final : public DesktopShell {
 public:
  explicit GtkShell(ShellHooks hooks = {});
  ~GtkShell() override;

  bridge::PageLink& page_link() override;
  Result<void> create_window(const AppConfig& config, const WindowDescription& window, const PageSetup& page,
                             PageRequests& requests) override;
  void run() override;

  // The icon of the windows created after this call: a square RGBA image of `size` pixels a
  // side, which must outlive the shell.
  void set_window_icon(std::span<const std::uint8_t> rgba, int size);

  // The window that dialogs belong to: the application's window once it exists.
  GtkWindow* dialog_owner();

 private:
  void close_windows();

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace flipledger::platform
