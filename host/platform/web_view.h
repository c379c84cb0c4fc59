#pragma once
// The web view that shows the page: a persistent profile, the page served from a private
// scheme, scripts injected before the page's own, a message channel from the page and a way
// to run scripts in it. Create and use it on the main thread only (see run_script).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace flipledger::platform {

// One request for an address of the private scheme (a page load or a call).
struct SchemeRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::vector<std::uint8_t> body;
};

// Answers one scheme request. Call it exactly once, from any thread.
using SchemeReply = std::function<void(SchemeResponse)>;

struct WebViewOptions {
  std::string scheme;       // GTK: served by on_request, registered secure and CORS-enabled
  // Windows: every request to these origins is served by on_request (page and call origin).
  std::vector<std::string> served_origins;
  std::string page_origin;  // "scheme://host": the only origin the view may show
  std::string start_uri;
  std::string data_dir;     // the profile's persistent data
  std::string cache_dir;    // GTK only; the Windows profile keeps its cache in data_dir
  // Windows: the window (an HWND) the view is created in and fills. On GTK the window adopts
  // widget() instead.
  void* parent_window = nullptr;
  // Run in the top frame of pages of page_origin, at document start, in this order.
  std::vector<std::string> scripts;
  // Called on the main thread for every request of the scheme.
  std::function<void(SchemeRequest, SchemeReply)> on_request;
  // The page's message channel: a script of the top frame of page_origin that runs
  //   window.dispatchEvent(new CustomEvent(page_message_event, {detail: text}))
  // calls on_page_message(text) on the main thread. No other frame can send on it.
  std::string page_message_event;
  std::function<void(std::string)> on_page_message;
  // For tests: window.webkit.messageHandlers.NAME.postMessage(text) calls handler(text) on the
  // main thread, from any frame. GTK only: the end-to-end harness drives the Linux program.
  std::map<std::string, std::function<void(std::string)>> message_handlers;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // The toolkit widget (a GtkWidget*), for the window to hold.
  virtual void* widget() = 0;
  // The address the view shows now. Main thread only.
  virtual std::string uri() = 0;
  // Runs a script in the page's top frame. Safe from any thread.
  virtual void run_script(std::string script) = 0;
  // Windows: the parent window's client area changed size, or the window was given the focus.
  // A GTK widget follows its window on its own.
  virtual void fit_to_parent() {}
  virtual void take_focus() {}
};

Result<std::shared_ptr<WebView>> create_web_view(WebViewOptions options);

}  // namespace flipledger::platform
