#pragma once
// The application's top-level window around the web view.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/web_view.h"
#include "result.h"

namespace flipledger::platform {

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;          // of the content area
  int min_width = 0, min_height = 0;  // the content area cannot get smaller
  std::span<const std::uint8_t> icon_rgba;  // square RGBA image; empty for none (GTK only)
  int icon_size = 0;
  std::function<void()> on_closed;  // after a shown window is gone (main thread)
  // Ctrl+Q in the window: quit the application (main thread). Ctrl+W closes the window itself.
  std::function<void()> on_quit;
};

class AppWindow {
 public:
  // Destroying a window that was never shown calls nothing back.
  virtual ~AppWindow() = default;
  // Shows the window holding `view`, which was created for it (its parent_window is native()).
  virtual void show(std::shared_ptr<WebView> view) = 0;
  // Closes the window as its close button would. Main thread only.
  virtual void close() = 0;
  // The toolkit's window (a GtkWindow* or an HWND), or nullptr once it is gone.
  virtual void* native() = 0;
};

// Creates the window, hidden until it is shown with its web view; the system places it. On GTK
// Ctrl+W closes it as its close button would and Ctrl+Q calls `on_quit`, whatever in the page has
// the focus; on Windows Alt+F4 closes it.
Result<std::unique_ptr<AppWindow>> open_window(const WindowOptions& options);

}  // namespace flipledger::platform
