#include "platform/webview2_web_view_win.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "bridge/call_trace.h"
#include "platform/com_callback_win.h"
#include "platform/main_loop.h"
#include "platform/shell_start.h"
#include "platform/web_view_addresses.h"
#include "platform/webview2_loader_win.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

using Microsoft::WRL::ComPtr;
namespace trace = bridge::call_trace;

// A call's body is JSON or bytes the page sends; one larger than this is refused before it is
// read whole.
constexpr std::size_t kMaxRequestBody = std::size_t{64} << 20;

std::string hresult_text(const std::string& what, HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return what + " (error " + hex + ")";
}

// A text the web view allocated for the caller, freed once read.
std::string take_text(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = utf8_text(text);
  CoTaskMemFree(text);
  return utf8;
}

// A text handed to the web view, which frees it.
HRESULT give_text(const wchar_t* text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text, bytes);
  return S_OK;
}

// The environment's options, fixed for the program's life: the browser switch, no browser
// extensions, and the runtime version the SDK was made for.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions6 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (id == __uuidof(ICoreWebView2EnvironmentOptions6)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give_text(kWebView2BrowserArguments, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_text(FLIPLEDGER_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL) override { return E_NOTIMPL; }

 private:
  ~EnvironmentOptions() = default;
  std::atomic<ULONG> references_{1};
};

// Runs the thread's messages until `done` holds: the web view answers its creation through
// them. False when the loop was told to quit first (the quit is passed on).
template <class Done>
bool run_messages_until(Done done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
    if (got <= 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// Starts one creation the web view completes through a handler (HRESULT, T*) and waits for it.
template <class Handler, class T, class Start>
Result<ComPtr<T>> create_and_wait(const std::string& what, Start start) {
  struct Outcome {
    bool done = false;
    HRESULT code = E_FAIL;
    ComPtr<T> value;
  };
  auto outcome = std::make_shared<Outcome>();
  auto completed = com_callback<Handler>([outcome](HRESULT code, T* created) {
    outcome->done = true;
    outcome->code = code;
    outcome->value = created;
    return S_OK;
  });
  if (const HRESULT started = start(completed.Get()); FAILED(started)) return Error{hresult_text(what, started)};
  completed.Reset();
  if (!run_messages_until([&] { return outcome->done; }))
    return Error{what + " (the program was closing)"};
  if (FAILED(outcome->code)) return Error{hresult_text(what, outcome->code)};
  if (!outcome->value) return Error{hresult_text(what, E_POINTER)};
  return std::move(outcome->value);
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The method, address and headers of a request the web view hands over.
SchemeRequest read_head(ICoreWebView2WebResourceRequest* request) {
  SchemeRequest record;
  LPWSTR text = nullptr;
  record.method = SUCCEEDED(request->get_Method(&text)) ? take_text(text) : "GET";
  text = nullptr;
  if (SUCCEEDED(request->get_Uri(&text))) record.uri = take_text(text);
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> at;
  if (FAILED(request->get_Headers(&headers)) || !headers || FAILED(headers->GetIterator(&at)) || !at) return record;
  BOOL more = FALSE;
  for (HRESULT step = at->get_HasCurrentHeader(&more); SUCCEEDED(step) && more; step = at->MoveNext(&more)) {
    LPWSTR name = nullptr, value = nullptr;
    if (FAILED(at->GetCurrentHeader(&name, &value))) break;
    std::string key = lower_case(take_text(name));
    record.headers.insert_or_assign(std::move(key), take_text(value));
  }
  return record;
}

enum class BodyRead { complete, too_large, failed };

BodyRead read_body(ICoreWebView2WebResourceRequest* request, std::vector<std::uint8_t>& body) {
  ComPtr<IStream> content;
  if (FAILED(request->get_Content(&content))) return BodyRead::failed;
  if (!content) return BodyRead::complete;
  std::uint8_t chunk[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT read = content->Read(chunk, sizeof chunk, &got);
    if (FAILED(read)) return BodyRead::failed;
    if (got == 0) return BodyRead::complete;
    if (body.size() + got > kMaxRequestBody) return BodyRead::too_large;
    body.insert(body.end(), chunk, chunk + got);
  }
}

SchemeResponse text_response(int status, const std::string& text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}};
}

// The page's message channel: the top frame's relay hands each message the page's scripts
// dispatch as an event to the web view's channel. Taken at document start, before the page's
// own script could replace postMessage.
std::string relay_script(const std::string& event) {
  return "(() => {\n"
         "  const channel = window.chrome && window.chrome.webview;\n"
         "  if (!channel) return;\n"
         "  const post = channel.postMessage.bind(channel);\n"
         "  window.addEventListener(\"" + event + "\", (event) => {\n"
         "    if (typeof event.detail === \"string\") post(event.detail);\n"
         "  });\n"
         "})();\n";
}

// The web view runs a document-start script in every frame; this one runs only in the top
// frame of a page of `origin`, unchanged.
std::string top_frame_only(const std::string& script, const std::string& origin) {
  return "if (window === window.top && window.location.origin === \"" + origin + "\") {\n" + script + "\n}\n";
}

class WebView2View;

// One request's answer: given once from any thread, handed to the web view on the main thread.
// The web view's objects it holds are released on the main thread only.
class PendingReply : public std::enable_shared_from_this<PendingReply> {
 public:
  PendingReply(std::weak_ptr<WebView2View> view, ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
               ComPtr<ICoreWebView2Deferral> deferral, DWORD main_thread)
      : view_(std::move(view)), args_(std::move(args)), deferral_(std::move(deferral)), main_thread_(main_thread) {}

  ~PendingReply() {
    if (!args_ && !deferral_) return;
    if (GetCurrentThreadId() == main_thread_) return;
    // Never answered, and dropped on a worker: the objects go back on the main thread.
    post_to_main([args = std::move(args_), deferral = std::move(deferral_)]() {});
  }

  void answer(SchemeResponse response) {
    if (answered_.exchange(true)) return;
    if (GetCurrentThreadId() == main_thread_) {
      finish(std::move(response));
    } else {
      post_to_main([self = shared_from_this(), response = std::move(response)]() mutable {
        self->finish(std::move(response));
      });
    }
  }

 private:
  void finish(SchemeResponse response);

  std::weak_ptr<WebView2View> view_;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args_;
  ComPtr<ICoreWebView2Deferral> deferral_;
  DWORD main_thread_;
  std::atomic_bool answered_{false};
};

class WebView2View final : public WebView, public std::enable_shared_from_this<WebView2View> {
 public:
  WebView2View(WebViewOptions options, WebView2System system)
      : options_(std::move(options)), system_(std::move(system)), main_thread_(GetCurrentThreadId()) {}

  ~WebView2View() override {
    for (const Registration& registration : registrations_) (webview_.Get()->*registration.remove)(registration.token);
    if (controller_) controller_->Close();
  }

  Result<void> build() {
    ComPtr<ICoreWebView2EnvironmentOptions> environment_options;
    environment_options.Attach(new EnvironmentOptions);
    const std::wstring profile = wide_text(options_.data_dir);
    auto environment = create_and_wait<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                       ICoreWebView2Environment>(
        "the WebView2 environment cannot be created", [&](auto* completed) {
          return system_.create_environment(profile.c_str(), environment_options.Get(), completed);
        });
    if (!environment) return environment.error();
    environment_ = std::move(*environment);

    auto parent = static_cast<HWND>(options_.parent_window);
    auto controller = create_and_wait<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      ICoreWebView2Controller>(
        "the WebView2 view cannot be created",
        [&](auto* completed) { return environment_->CreateCoreWebView2Controller(parent, completed); });
    if (!controller) return controller.error();
    controller_ = std::move(*controller);
    if (FAILED(controller_->get_CoreWebView2(&webview_)) || !webview_)
      return Error{"the WebView2 view has no web view"};

    if (auto applied = apply_settings(); !applied) return applied;
    if (auto listening = listen(); !listening) return listening;
    if (auto added = add_scripts(); !added) return added;
    fit_to_parent();
    const HRESULT navigated = webview_->Navigate(wide_text(options_.start_uri).c_str());
    if (FAILED(navigated)) return Error{hresult_text("the web view cannot open the page", navigated)};
    return {};
  }

  void* widget() override { return options_.parent_window; }

  std::string uri() override {
    LPWSTR source = nullptr;
    return SUCCEEDED(webview_->get_Source(&source)) ? take_text(source) : std::string();
  }

  void run_script(std::string script) override {
    if (GetCurrentThreadId() != main_thread_) {
      post_to_main([weak = weak_from_this(), script = std::move(script)]() mutable {
        if (auto self = weak.lock()) self->run_script(std::move(script));
      });
      return;
    }
    const auto ignored = com_callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
    webview_->ExecuteScript(wide_text(script).c_str(), ignored.Get());
  }

  void fit_to_parent() override {
    RECT bounds{};
    if (GetClientRect(static_cast<HWND>(options_.parent_window), &bounds)) controller_->put_Bounds(bounds);
  }

  void take_focus() override { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

  ICoreWebView2Environment* environment() const { return environment_.Get(); }

 private:
  struct Registration {
    EventRegistrationToken token;
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken);
  };

  Result<void> apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview_->get_Settings(&settings)) || !settings) return Error{"the web view has no settings"};
#ifdef NDEBUG
    constexpr BOOL kDevelopment = FALSE;
#else
    constexpr BOOL kDevelopment = TRUE;
#endif
    // Zoom control off also turns off Ctrl + plus, Ctrl + minus and Ctrl + wheel.
    const HRESULT results[] = {
        settings->put_IsScriptEnabled(TRUE),         settings->put_IsWebMessageEnabled(TRUE),
        settings->put_IsZoomControlEnabled(FALSE),   settings->put_IsStatusBarEnabled(FALSE),
        settings->put_AreHostObjectsAllowed(FALSE),  settings->put_AreDevToolsEnabled(kDevelopment),
        settings->put_AreDefaultContextMenusEnabled(kDevelopment),
    };
    for (const HRESULT result : results)
      if (FAILED(result)) return Error{hresult_text("the web view's settings cannot be applied", result)};
    // Older runtimes lack the later settings; their defaults are the same.
    ComPtr<ICoreWebView2Settings4> autofill;
    if (SUCCEEDED(settings.As(&autofill))) autofill->put_IsGeneralAutofillEnabled(TRUE);
    // Files dropped on the window are the window's; where the runtime cannot say so, a dropped
    // file's address is still refused by the navigation rule.
    ComPtr<ICoreWebView2Controller4> drops;
    if (SUCCEEDED(controller_.As(&drops))) drops->put_AllowExternalDrop(FALSE);
    return {};
  }

  template <class Handler, class Add, class Function>
  Result<void> subscribe(Add add, decltype(Registration::remove) remove, Function function) {
    const auto handler = com_callback<Handler>(std::move(function));
    EventRegistrationToken token{};
    const HRESULT added = (webview_.Get()->*add)(handler.Get(), &token);
    if (FAILED(added)) return Error{hresult_text("the web view's events cannot be followed", added)};
    registrations_.push_back({token, remove});
    return {};
  }

  Result<void> listen() {
    auto navigation = subscribe<ICoreWebView2NavigationStartingEventHandler>(
        &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args); });
    if (!navigation) return navigation;
    auto windows = subscribe<ICoreWebView2NewWindowRequestedEventHandler>(
        &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); });
    if (!windows) return windows;
    if (options_.on_request) {
      for (const std::string& origin : options_.served_origins) {
        const HRESULT filtered = webview_->AddWebResourceRequestedFilter(wide_text(origin + "/*").c_str(),
                                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(filtered)) return Error{hresult_text("the web view cannot serve " + origin, filtered)};
      }
      auto requests = subscribe<ICoreWebView2WebResourceRequestedEventHandler>(
          &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return on_request(args); });
      if (!requests) return requests;
    }
    if (options_.on_page_message) {
      // Only the top-level document's messages arrive here; frames' own would come through
      // their frame objects, which the view never follows.
      auto messages = subscribe<ICoreWebView2WebMessageReceivedEventHandler>(
          &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); });
      if (!messages) return messages;
    }
    return {};
  }

  // Every script is added (and answered) before the page opens, so each runs in its first
  // document, in the order given.
  Result<void> add_scripts() {
    std::vector<std::string> scripts = options_.scripts;
    if (options_.on_page_message) scripts.push_back(relay_script(options_.page_message_event));
    struct Progress {
      std::size_t answered = 0;
      HRESULT failure = S_OK;
    };
    auto progress = std::make_shared<Progress>();
    for (const std::string& script : scripts) {
      const auto completed = com_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [progress](HRESULT code, LPCWSTR) {
            ++progress->answered;
            if (FAILED(code) && SUCCEEDED(progress->failure)) progress->failure = code;
            return S_OK;
          });
      const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(
          wide_text(top_frame_only(script, options_.page_origin)).c_str(), completed.Get());
      if (FAILED(added)) return Error{hresult_text("the page scripts cannot be added", added)};
    }
    if (!run_messages_until([&] { return progress->answered == scripts.size(); }))
      return Error{"the page scripts cannot be added (the program was closing)"};
    if (FAILED(progress->failure)) return Error{hresult_text("the page scripts cannot be added", progress->failure)};
    return {};
  }

  // The view only ever shows the page's own origin. A link the user follows to a web or mail
  // address opens in the system's program for it; every other navigation is refused.
  HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR text = nullptr;
    const std::string target = SUCCEEDED(args->get_Uri(&text)) ? take_text(text) : std::string();
    if (shows_in_view(target, options_.page_origin)) return S_OK;
    args->put_Cancel(TRUE);
    open_if_followed(target, args);
    return S_OK;
  }

  // No second window: window.open and target="_blank" follow the rule for links above.
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    LPWSTR text = nullptr;
    open_if_followed(SUCCEEDED(args->get_Uri(&text)) ? take_text(text) : std::string(), args);
    return S_OK;
  }

  // The page's and the calls' addresses are plain http under a loopback name: the system's
  // browser would send them to whatever listens on this machine, so they never go out.
  template <class Args>
  void open_if_followed(const std::string& target, Args* args) {
    BOOL by_user = FALSE;
    if (FAILED(args->get_IsUserInitiated(&by_user)) || !by_user || !opens_outside(target)) return;
    for (const std::string& origin : options_.served_origins)
      if (has_origin(target, origin)) return;
    system_.open_outside(target);
  }

  HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    trace::stamp(trace::Step::arrived);
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request)) || !request) return S_OK;
    SchemeRequest record = read_head(request.Get());
    bool served = false;
    for (const std::string& origin : options_.served_origins) served = served || has_origin(record.uri, origin);
    if (!served) return S_OK;  // the filters' patterns are wider than the origins: the network has it
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;
    auto pending = std::make_shared<PendingReply>(weak_from_this(), args, std::move(deferral), main_thread_);
    switch (read_body(request.Get(), record.body)) {
      case BodyRead::too_large:
        pending->answer(text_response(413, "the request's body is larger than 64 MiB"));
        return S_OK;
      case BodyRead::failed:
        pending->answer(text_response(500, "the request's body cannot be read"));
        return S_OK;
      case BodyRead::complete:
        break;
    }
    options_.on_request(std::move(record), [pending](SchemeResponse response) { pending->answer(std::move(response)); });
    return S_OK;
  }

  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source)) || !has_origin(take_text(source), options_.page_origin)) return S_OK;
    LPWSTR text = nullptr;
    const HRESULT as_text = args->TryGetWebMessageAsString(&text);
    std::string message = take_text(text);
    if (FAILED(as_text)) return S_OK;  // the channel carries texts only
    options_.on_page_message(std::move(message));
    return S_OK;
  }

  WebViewOptions options_;
  WebView2System system_;
  DWORD main_thread_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::vector<Registration> registrations_;
};

void PendingReply::finish(SchemeResponse response) {
  trace::stamp(trace::Step::returned);
  const auto args = std::move(args_);
  const auto deferral = std::move(deferral_);
  const auto view = view_.lock();
  if (!view) return;  // the view was closed: no one waits for the answer
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
  std::wstring headers;
  for (const auto& [name, value] : response.headers) headers += wide_text(name) + L": " + wide_text(value) + L"\r\n";
  ComPtr<ICoreWebView2WebResourceResponse> reply;
  const HRESULT made = body ? view->environment()->CreateWebResourceResponse(
                                  body.Get(), response.status, wide_text(reason_phrase(response.status)).c_str(),
                                  headers.c_str(), &reply)
                            : E_OUTOFMEMORY;
  // Without a response the deferral still completes: the page's request fails rather than waits.
  if (SUCCEEDED(made)) args->put_Response(reply.Get());
  else std::fprintf(stderr, "%s\n", hresult_text("a response cannot be made for the web view", made).c_str());
  deferral->Complete();
  trace::stamp(trace::Step::out);
  trace::report();
}

}  // namespace

Result<std::shared_ptr<WebView>> create_webview2_view(WebViewOptions options, WebView2System system) {
  auto view = std::make_shared<WebView2View>(std::move(options), std::move(system));
  if (auto built = view->build(); !built) return built.error();
  return std::shared_ptr<WebView>(view);
}

Result<std::shared_ptr<WebView>> create_web_view(WebViewOptions options) {
  auto loader = load_webview2_loader();
  if (!loader) return loader.error();
  const WebView2Loader::CreateEnvironment create = loader->create_environment;
  WebView2System system{
      [create](PCWSTR profile, ICoreWebView2EnvironmentOptions* environment_options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
        return create(nullptr, profile, environment_options, completed);
      },
      [](const std::string& uri) {
        if (auto started = shell_start(uri, {}); !started)
          std::fprintf(stderr, "%s cannot be opened: %s\n", uri.c_str(), started.error().text.c_str());
      },
  };
  return create_webview2_view(std::move(options), std::move(system));
}

}  // namespace flipledger::platform
