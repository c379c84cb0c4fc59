/*
 * Shows the page in a WebKitGTK view and connects it to the host. build sets up the context with
 * its private scheme, then the injected scripts and message handlers, then the settings and the
 * view, and loads the start address last. From then on WebKit drives the code through callbacks:
 * requests are copied into records and answered through a reply, page messages arrive by way of a
 * relay script, and navigation is filtered by address. Scripts and replies from other threads are
 * posted to the main loop. The options stay in the view object because callbacks point into them.
 */
#include <atomic>
#include <string_view>
#include <utility>

#include <webkit2/webkit2.h>

#include "bridge/call_trace.h"
#include "platform/gobject_ptr.h"
#include "platform/main_loop.h"
#include "platform/web_view.h"
#include "platform/web_view_addresses.h"

namespace flipledger::platform {
namespace {

// Asks who owns the default main context, which a thread does while it runs the loop. Before that
// the answer can be false even on the main thread; the work is then queued, not lost.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// The page's message channel. WebKit tells a message handler nothing of the frame that posted
// to it, and every frame of the page sees the handlers of the main script world. So the
// handler lives in a script world of our own, where only the relay below runs, injected into
// the top frame of the page's origin alone: a frame inside the page reaches neither.
constexpr char kRelayWorld[] = "flipledger-relay";
// The relay script, the signal name and the registration in build all use this name and have to
// agree.
constexpr char kRelayHandler[] = "flipledger";

// `event` goes between the quotes unescaped, so it must hold no quote, backslash or line break:
// "msg" gives addEventListener("msg", ...). Details that are not strings are dropped in the page
// already.
std::string relay_script(const std::string& event) {
  const std::string name = "\"" + event + "\"";
  return "window.addEventListener(" + name + ", (event) => {\n"
         "  if (typeof event.detail === \"string\")\n"
         "    window.webkit.messageHandlers." + std::string(kRelayHandler) + ".postMessage(event.detail);\n"
         "});\n";
}

std::vector<std::uint8_t> read_all(GInputStream* stream) {
  std::vector<std::uint8_t> out;
  if (!stream) return out;
  std::uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    // Zero is the end of the stream and a negative count an error; both stop with the bytes read
    // so far.
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

SchemeRequest to_record(WebKitURISchemeRequest* request) {
  SchemeRequest record;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  record.method = method ? method : "GET";
  record.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          std::string key(name);
          // Gives the lower-case names SchemeRequest promises: "Content-Type" is stored as
          // "content-type". If a name comes twice, the later value replaces the earlier one.
          for (char& c : key) c = g_ascii_tolower(c);
          static_cast<std::map<std::string, std::string>*>(out)->insert_or_assign(key, value);
        },
        &record.headers);
  }
  // The getter hands over a reference, which GObjectPtr releases. A request without a body gives
  // null here and an empty vector from read_all.
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  record.body = read_all(body.get());
  return record;
}

// Builds WebKit's response from the record and completes the request. It has to run on the main
// thread, which the reply in on_scheme_request sees to.
void finish(WebKitURISchemeRequest* request, SchemeResponse record) {
  namespace trace = bridge::call_trace;
  trace::stamp(trace::Step::returned);
  // The stream takes the body over as it is, without a copy.
  auto* body = new std::vector<std::uint8_t>(std::move(record.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer held) { delete static_cast<std::vector<std::uint8_t>*>(held); },
                                             body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so the bytes stay until it is gone.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), record.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : record.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  trace::stamp(trace::Step::out);
  trace::report();
}

// weak_from_this in run_script works only while a shared_ptr owns the object, as create_web_view
// arranges.
class WebKitView final : public WebView, public std::enable_shared_from_this<WebKitView> {
 public:
  explicit WebKitView(WebViewOptions options) : options_(std::move(options)) {}

  ~WebKitView() override {
    // Whoever holds the widget can keep it alive longer than this object, and its signals carry
    // `this`. The pointer is null if build failed early.
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  }

  Result<void> build() {
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", options_.data_dir.c_str(), "base-cache-directory", options_.cache_dir.c_str(),
        nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context_) return Error{"the web view's context cannot be created"};
    // A ledger of one page: no back-forward or page caches to speak of.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_.get(), options_.scheme.c_str(), &WebKitView::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
    // Without this mark WebKit refuses cross-origin requests to the scheme, and the page's origin
    // and the call origin are told apart as two.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());

    content_.reset(webkit_user_content_manager_new());
    const std::string allowed = options_.page_origin + "/*";
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    for (const std::string& source : options_.scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
      webkit_user_content_manager_add_script(content_.get(), script);
      webkit_user_script_unref(script);
    }
    // Bound by reference because the handler's address becomes the signal's data: a copy would be
    // gone after this pass. Map entries do not move, and options_ is not changed after build.
    for (auto& [name, handler] : options_.message_handlers) {
      const std::string signal = "script-message-received::" + name;
      // Connected before the handler is registered, so no message can arrive without a listener.
      g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&WebKitView::on_script_message), &handler);
      webkit_user_content_manager_register_script_message_handler(content_.get(), name.c_str());
    }
    if (options_.on_page_message) {
      const std::string signal = std::string("script-message-received::") + kRelayHandler;
      g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&WebKitView::on_script_message),
                       &options_.on_page_message);
      // The handler and the relay script added below must name the same world, or the script would
      // not find the handler.
      webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kRelayHandler,
                                                                           kRelayWorld);
      const std::string relay = relay_script(options_.page_message_event);
      WebKitUserScript* script = webkit_user_script_new_for_world(
          relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          kRelayWorld, allow_list, nullptr);
      webkit_user_content_manager_add_script(content_.get(), script);
      webkit_user_script_unref(script);
    }

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Software drawing keeps the web process far smaller, and this page gains nothing from the GPU.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);

    // The context and the content manager can only be given at construction, so both are complete
    // before this point.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                "user-content-manager", content_.get(), "settings",
                                                settings.get(), nullptr));
    if (!widget) return Error{"the web view cannot be created"};
    // A new widget has a floating reference; sinking it makes it one that view_ owns and releases.
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&WebKitView::on_decide_policy), this);
    g_signal_connect(view_.get(), "create", G_CALLBACK(&WebKitView::on_create), this);
    g_signal_connect(view_.get(), "scroll-event", G_CALLBACK(&WebKitView::on_scroll), this);
    // Files dropped on the window are not opened by the web view.
    gtk_drag_dest_unset(widget);
    // Loading comes last so that the scheme, the scripts and the navigation policy already apply
    // to the first page.
    webkit_web_view_load_uri(view_.get(), options_.start_uri.c_str());
    return {};
  }

  void* widget() override { return view_.get(); }

  std::string uri() override {
    const char* uri = webkit_web_view_get_uri(view_.get());
    // WebKit gives null while no address is loaded.
    return uri ? uri : "";
  }

  void run_script(std::string script) override {
    // Off the main thread the call posts itself and returns at once. The task holds a weak
    // pointer, so it neither keeps the view alive nor runs on one that is gone.
    if (!on_main_thread()) {
      post_to_main([weak = weak_from_this(), script = std::move(script)]() mutable {
        if (auto self = weak.lock()) self->run_script(std::move(script));
      });
      return;
    }
    // The length is passed along, so the text needs no terminator. No callback is given: the
    // script's result and its errors are not reported back.
    webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    bridge::call_trace::stamp(bridge::call_trace::Step::arrived);
    auto* self = static_cast<WebKitView*>(data);
    // The reply may come after this callback has returned, so it needs its own reference to the
    // request, dropped with the last copy of the reply.
    std::shared_ptr<WebKitURISchemeRequest> held(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
                                                 [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    // Shared because a std::function can be copied, and all copies must see one flag. exchange
    // returns the old value, so of two threads answering at once only one goes on.
    auto answered = std::make_shared<std::atomic_bool>(false);
    SchemeReply reply = [held, answered](SchemeResponse response) {
      if (answered->exchange(true)) return;
      if (on_main_thread()) {
        finish(held.get(), std::move(response));
      } else {
        // mutable lets the task move the response on instead of copying its body.
        post_to_main([held, response = std::move(response)]() mutable { finish(held.get(), std::move(response)); });
      }
    };
    self->options_.on_request(to_record(request), std::move(reply));
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Converting would turn other values into text too, the number 5 into "5", so they are dropped
    // first.
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    (*static_cast<std::function<void(std::string)>*>(data))(std::move(message));
  }

  // The view only ever shows the page's own origin. A link the user follows to a web or mail
  // address opens in the system's program for it; every other navigation is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    // Must come first: the cast below holds only for navigation decisions. FALSE leaves the
    // response to WebKit's own handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // A request for a new window fails this test even for the page's own origin and goes on to the
    // refusal below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && shows_in_view(target, self->options_.page_origin)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A mailto: link the user clicks opens the mail program; the same address set by a script
    // without a user's gesture is just refused.
    if (webkit_navigation_action_is_user_gesture(action) && opens_outside(target))
      g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    // Also reached after a launch, so that an address opened outside does not load in the view as
    // well.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // No second window: window.open and target="_blank" go through the policy above.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Ctrl + wheel never zooms the page.
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    // TRUE ends the event before the view's own handling; FALSE lets ordinary scrolling through.
    // Other keys held along with Ctrl make no difference.
    return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
  }

  // Members are released in reverse order, so the options go last, after the objects whose
  // callbacks point into them.
  WebViewOptions options_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace

Result<std::shared_ptr<WebView>> create_web_view(WebViewOptions options) {
  auto view = std::make_shared<WebKitView>(std::move(options));
  // On failure the shared_ptr destroys the partly built view, so the destructor has to cope with
  // members that were not set.
  if (auto built = view->build(); !built) return built.error();
  return std::shared_ptr<WebView>(view);
}

}  // namespace flipledger::platform
