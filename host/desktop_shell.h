#pragma once
// The seam between the host core and the desktop: the platform layer implements DesktopShell
// (the window, the web view, the event loop) and calls back into PageRequests for everything
// the web view asks of the host.

#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "bridge/http_records.h"
#include "bridge/page_link.h"
#include "result.h"

namespace flipledger {

// The host's side of the web view; called on the main thread.
class PageRequests {
 public:
  virtual ~PageRequests() = default;
  // Any request for an address under the page origin.
  virtual bridge::HttpResponse serve_page(const bridge::HttpRequest& request) = 0;
  // A request for an address under the call origin, from the web view of window `window`.
  // `sink` is called at most once, possibly later and from a worker thread.
  virtual void handle_call(const bridge::HttpRequest& request, const std::string& window,
                           bridge::ResponseSink sink) = 0;
  // A message of the native message channel from the page at `origin` in window `window`;
  // the answer comes back through PageLink::run_script.
  virtual void handle_message(std::string_view message, const std::string& window,
                              const std::string& origin) = 0;
};

// What the page scripts are prepared from.
struct PageSetup {
  std::string call_key;                      // written into the bridge script only
  std::vector<std::string> service_scripts;  // the services' own, in registration order
  std::string bridge_global;                 // "hostBridge"
  std::string channel_fetch_operation;       // "__channel_fetch"
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Scripts and main-thread tasks; usable before any window exists (a script is then dropped).
  virtual bridge::PageLink& page_link() = 0;
  // Creates one window with its web view loading the page; the text of a failure says why.
  virtual Result<void> create_window(const AppConfig& config, const WindowDescription& window,
                                     const PageSetup& page, PageRequests& requests) = 0;
  // Runs the event loop until the last window is closed.
  virtual void run() = 0;
};

}  // namespace flipledger
