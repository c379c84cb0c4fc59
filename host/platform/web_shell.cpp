/*
 * Ties a window, its web view and the program's request handlers together. create_window opens the
 * window, gathers the view's options, makes the view and then shows it. The callbacks it installs
 * route requests by origin to PageRequests and pass page messages on with the window's label.
 * Windows, views and the count of open windows sit in one State, which the callbacks reach through
 * the shell's `this`. An icon has to be set before create_window, and run comes last.
 */
#include "platform/web_shell.h"

#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "bridge/origins.h"
#include "page_scripts/page_scripts.h"
#include "platform/app_window.h"
#include "platform/main_loop.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/web_view.h"

namespace flipledger::platform {
namespace {

#ifdef _WIN32
constexpr std::string_view kOsName = "windows";
#else
constexpr std::string_view kOsName = "linux";
#endif

std::string origin_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto path_start = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, path_start));
}

bridge::HttpResponse not_found() {
  bridge::HttpResponse response;
  response.status = 404;
  response.headers.emplace_back("Content-Type", "text/plain");
  const std::string_view text = "not found";
  response.body.assign(text.begin(), text.end());
  return response;
}

// Rounds sizes of zero and above to the nearest pixel: 799.5 gives 800, 799.4 gives 799.
int pixels(double logical) { return static_cast<int>(logical + 0.5); }

}  // namespace

// State is itself the PageLink that page_link hands out, so that reference is valid only as long
// as the shell.
struct WebShell::State : bridge::PageLink {
  ShellHooks hooks;
  std::span<const std::uint8_t> icon_rgba;
  int icon_size = 0;
  std::vector<std::shared_ptr<WebView>> views;
  std::vector<std::unique_ptr<AppWindow>> windows;
  // Closed windows stay in `windows`, so its size cannot tell how many are still open.
  std::size_t open_windows = 0;

  void run_script(std::string script) override {
    // Posted even from the main thread, so `views` is not read on the caller's thread. Each view
    // gets its own copy of the script.
    post_to_main([this, script = std::move(script)] {
      for (auto& view : views) view->run_script(script);
    });
  }
  void post_to_main(std::function<void()> task) override { platform::post_to_main(std::move(task)); }
};

WebShell::WebShell(ShellHooks hooks) : state_(std::make_unique<State>()) { state_->hooks = std::move(hooks); }

// Defined here because unique_ptr needs the complete State to delete it.
WebShell::~WebShell() = default;

bridge::PageLink& WebShell::page_link() { return *state_; }

Result<void> WebShell::create_window(const AppConfig& config, const WindowDescription& window,
                                     const PageSetup& page, PageRequests& requests) {
  if (auto desktop = init_desktop(config.identity.identifier, config.identity.product_name); !desktop) return desktop.error();
  const auto profile = web_view_profile(config.identity.identifier);
  if (!profile) return Error{"no folder for the web view's profile"};

  WindowOptions window_options;
  window_options.title = window.title;
  window_options.width = pixels(window.width);
  window_options.height = pixels(window.height);
  window_options.min_width = pixels(window.min_width.value_or(0));
  window_options.min_height = pixels(window.min_height.value_or(0));
  window_options.icon_rgba = state_->icon_rgba;
  window_options.icon_size = state_->icon_size;
  window_options.on_closed = [this] {
    // No window left: the application ends.
    if (--state_->open_windows == 0) quit_main_loop();
  };
  window_options.on_quit = [this] { close_windows(); };
  auto opened = open_window(window_options);
  if (!opened) return opened.error();

  WebViewOptions options;
  options.scheme = bridge::kScheme;
  options.served_origins = {std::string(bridge::kPageOrigin), std::string(bridge::kCallOrigin)};
  options.page_origin = bridge::kPageOrigin;
  options.start_uri = std::string(bridge::kPageOrigin) + "/";
  options.data_dir = utf8_of(profile->data);
  options.cache_dir = utf8_of(profile->cache);
  // The view needs this handle, so the window is opened first.
  options.parent_window = opened.value()->native();
  options.scripts = page_scripts::assemble(
      {std::string(kOsName), page.call_key, std::string(bridge::kCallOrigin), page.channel_fetch_operation},
      page.service_scripts);
  for (const std::string& script : state_->hooks.extra_scripts) options.scripts.push_back(script);

  // Copied because the callbacks outlive the `window` argument. `requests` is captured by
  // reference and has to live as long as they do.
  const std::string label = window.label;
  options.on_request = [this, &requests, label](SchemeRequest record, SchemeReply reply) {
    bridge::HttpRequest request{std::move(record.method), std::move(record.uri), std::move(record.headers),
                                std::move(record.body)};
    // The sink owns the reply, so a handler may keep it and answer after this callback has
    // returned.
    bridge::ResponseSink sink = [reply = std::move(reply)](bridge::HttpResponse response) {
      reply(SchemeResponse{response.status, std::move(response.headers), std::move(response.body)});
    };
    // After an interceptor returns true nothing below answers, so it must have used the sink or
    // kept a copy.
    if (state_->hooks.intercept && state_->hooks.intercept(request, sink)) return;
    const std::string origin = origin_of(request.url);
    if (origin == bridge::kPageOrigin) {
      sink(requests.serve_page(request));
    } else if (origin == bridge::kCallOrigin) {
      requests.handle_call(request, label, std::move(sink));
    } else {
      sink(not_found());
    }
  };
  // The message callback needs the view, which cannot exist before its options are complete. This
  // shared slot is captured empty and filled after creation. It is weak because the view keeps the
  // callback: a strong pointer would make the view own itself.
  auto current_view = std::make_shared<std::weak_ptr<WebView>>();
  options.page_message_event = bridge::kMessageEvent;
  options.on_page_message = [&requests, label, current_view](std::string text) {
    auto view = current_view->lock();
    // The origin is read when the message arrives, not when the view was made; without a view it
    // is empty.
    requests.handle_message(text, label, view ? origin_of(view->uri()) : std::string());
  };
  for (const auto& [name, handler] : state_->hooks.message_handlers) options.message_handlers[name] = handler;

  auto view = state_->hooks.make_view ? state_->hooks.make_view(std::move(options)) : create_web_view(std::move(options));
  if (!view) return view.error();
  *current_view = view.value();

  // show comes before the moves below, which empty both results. The lists and the count change
  // only here, once window and view both exist, so an early return above leaves no entry behind.
  opened.value()->show(view.value());
  state_->views.push_back(std::move(view.value()));
  state_->windows.push_back(std::move(opened.value()));
  ++state_->open_windows;
  return {};
}

void WebShell::set_window_icon(std::span<const std::uint8_t> rgba, int size) {
  state_->icon_rgba = rgba;
  state_->icon_size = size;
}

void* WebShell::dialog_owner() {
  return state_->windows.empty() ? nullptr : state_->windows.front()->native();
}

void WebShell::run() {
  // With no window, on_closed would never run to quit the loop.
  if (state_->open_windows == 0) return;
  // A termination request (logging out, Ctrl+C in a terminal) closes the windows as Ctrl+Q does.
  on_termination_request([this] { close_windows(); });
  run_main_loop();
}

// Quitting closes the windows as their close buttons would, so the application exits normally
// and every open store is written.
void WebShell::close_windows() {
  // The loop is not quit here: on_closed does that when the count reaches zero.
  for (auto& window : state_->windows) window->close();
}

}  // namespace flipledger::platform
