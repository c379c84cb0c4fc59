/*
 * Lets a test drive the web view without a browser. Runtime::system() supplies the factory that
 * answers with an Environment; its Controller holds the View, which holds the Settings. What the
 * view asks for is written to public fields, while the result fields set beforehand decide whether
 * creation succeeds. The test pumps messages with run_until or run_posted so that completions
 * arrive, then raises events on the View with argument objects it owns, and finally reads held()
 * for references not given back. The Runtime must stay in place and outlive the posted tasks,
 * since they and the handed-out pointers refer into it.
 */
#pragma once
// A stand-in for the WebView2 runtime: exactly the objects and methods the web view calls, each
// method it does not call answering E_NOTIMPL. Every object counts the references handed out to
// it, and is never freed by its last Release: a test checks each count is back to zero, and a
// reference let go once too often shows as a count below zero rather than as a crash.
// Completions arrive as the runtime's do: later, as messages of the thread that asked.

#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_loop.h"
#include "platform/webview2_web_view_win.h"
#include "webview2_not_implemented.h"

namespace flipledger::webview2_double {

using Microsoft::WRL::ComPtr;

// Copies text into memory from CoTaskMemAlloc, because the caller of a COM getter frees the string
// with CoTaskMemFree. The size counts the terminator: L"GET" takes (3 + 1) * 2 = 8 bytes with the
// two-byte wchar_t of Windows.
inline HRESULT give(const std::wstring& text, LPWSTR* out) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The receiving side of such a string: it copies the text and then frees the original, so the
// pointer must not be used afterwards. Null gives an empty string.
inline std::wstring taken(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

// The reference count apart from any interface, so that held() can read every kind of double as a
// Counted. It starts at 0 and not at 1, because the owner is an enclosing object or a unique_ptr
// and holds no COM reference: a getter call makes it 1, and the matching Release brings it back to
// 0.
class Counted {
 public:
  virtual ~Counted() = default;
  long references() const { return references_; }
  // The thread that let go of the last reference: the runtime's objects belong to the main
  // thread's apartment.
  DWORD released_on() const { return released_on_; }

 protected:
  // Atomic because a reference may be taken or let go on a thread other than the one reading the
  // count.
  std::atomic<long> references_{0};
  std::atomic<DWORD> released_on_{0};
};

// IUnknown for a double of `Top` (and the interfaces it derives from, listed in `Also`).
template <class Stubs, class Top, class... Also>
class Double : public Stubs, public Counted {
 public:
  // Answers for IUnknown, Top and the interfaces in Also. One pointer to Top serves them all,
  // since each is a base of Top. Other ids get null and E_NOINTERFACE, so the view sees a runtime
  // without that interface; to offer a newer one, both Top and the list have to change.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(Top) || ((id == __uuidof(Also)) || ...)) {
      *out = static_cast<Top*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Stored before the count drops, so a thread that sees the count at zero also sees who
    // released. Each Release overwrites it, and it is 0 until the first.
    released_on_ = GetCurrentThreadId();
    return static_cast<ULONG>(--references_);
  }

  // A reference for the caller, as a getter hands one out.
  template <class I>
  HRESULT hand_out(I** out) {
    AddRef();
    *out = static_cast<Top*>(this);
    return S_OK;
  }
};

// The handlers of one event, by registration token.
template <class Handler>
class Event {
 public:
  // Tokens count up from 1, so a token still at zero matches no handler. The map's ComPtr holds a
  // reference to the handler until remove, or until the event itself is destroyed.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    token->value = ++last_;
    handlers_[last_] = handler;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    // An unknown or already removed token erases nothing and still answers S_OK; a repeated
    // removal shows only in size().
    handlers_.erase(token.value);
    return S_OK;
  }
  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) {
    // Iterates over a copy, so a handler may add or remove handlers, itself included, without
    // upsetting the loop. The copy also keeps each handler alive through its call. One removed
    // during this raise is still called if its turn had not come; one added waits for the next
    // raise.
    auto handlers = handlers_;
    for (auto& [token, handler] : handlers) handler->Invoke(sender, args);
  }
  std::size_t size() const { return handlers_.size(); }

 private:
  std::map<__int64, ComPtr<Handler>> handlers_;
  __int64 last_ = 0;
};

// Offers the settings interfaces up to ICoreWebView2Settings4 and notes each value without acting
// on it.
class Settings final
    : public Double<NotImplemented_ICoreWebView2Settings4<ICoreWebView2Settings4>, ICoreWebView2Settings4,
                    ICoreWebView2Settings, ICoreWebView2Settings2, ICoreWebView2Settings3> {
 public:
  std::map<std::string, BOOL> set;  // each setting the view set, by name

  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return record("IsScriptEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return record("IsWebMessageEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return record("IsStatusBarEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return record("AreDevToolsEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return record("AreDefaultContextMenusEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return record("AreHostObjectsAllowed", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return record("IsZoomControlEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return record("AreBrowserAcceleratorKeysEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override {
    return record("IsGeneralAutofillEnabled", v);
  }

 private:
  // Keeps the last value under the name. A setting the view left alone has no entry, which differs
  // from one set to FALSE; look it up with find or at, since operator[] would insert a FALSE.
  HRESULT record(const std::string& name, BOOL value) {
    set[name] = value;
    return S_OK;
  }
};

// Counts completions instead of ending a wait, so a test can tell a request finished once from one
// finished twice or not at all, and on which thread.
class Deferral final : public Double<NotImplemented_ICoreWebView2Deferral<ICoreWebView2Deferral>, ICoreWebView2Deferral> {
 public:
  int completed = 0;
  DWORD completed_on = 0;
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completed;
    completed_on = GetCurrentThreadId();
    return S_OK;
  }
};

// Plain fields filled by Environment::CreateWebResourceResponse, so a test reads them directly and
// the getters stay unimplemented.
class Response final
    : public Double<NotImplemented_ICoreWebView2WebResourceResponse<ICoreWebView2WebResourceResponse>,
                    ICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// Walks the headers by index. With two headers at_ goes 0, 1, 2; at 2 there is no current header,
// and further MoveNext calls leave it there.
class HeaderIterator final
    : public Double<NotImplemented_ICoreWebView2HttpHeadersCollectionIterator<ICoreWebView2HttpHeadersCollectionIterator>,
                    ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(const std::vector<std::pair<std::wstring, std::wstring>>& headers) : headers_(headers) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the end both outputs are left untouched, so the caller has nothing to free.
    if (at_ >= headers_.size()) return E_INVALIDARG;
    give(headers_[at_].first, name);
    return give(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    if (at_ < headers_.size()) ++at_;
    return get_HasCurrentHeader(has);
  }

 private:
  // A reference to the list in RequestHeaders, not a copy: that object must outlive the iterator,
  // and a change to the list shows in a walk under way.
  const std::vector<std::pair<std::wstring, std::wstring>>& headers_;
  std::size_t at_ = 0;
};

class RequestHeaders final
    : public Double<NotImplemented_ICoreWebView2HttpRequestHeaders<ICoreWebView2HttpRequestHeaders>,
                    ICoreWebView2HttpRequestHeaders> {
 public:
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  // Kept after the view lets go of them, so that held() can still read their counts. Being held by
  // pointer, they do not move when the vector grows.
  std::vector<std::unique_ptr<HeaderIterator>> iterators;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    // Each call starts a fresh iterator at the first header, so two walks do not disturb each
    // other.
    iterators.push_back(std::make_unique<HeaderIterator>(headers));
    return iterators.back()->hand_out(out);
  }
};

// Set up by the test and read by the view; the strings are copied out on each call, while the
// headers object and the body stream are shared.
class Request final
    : public Double<NotImplemented_ICoreWebView2WebResourceRequest<ICoreWebView2WebResourceRequest>,
                    ICoreWebView2WebResourceRequest> {
 public:
  std::wstring method, uri;
  RequestHeaders headers;
  ComPtr<IStream> content;  // a real stream of the body, or none
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return give(method, out); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = content.Get();
    // Get() adds no reference, so one is added here for the caller. A request without a body
    // answers S_OK with a null stream.
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override { return headers.hand_out(out); }
};

// Owns the request and its deferral by value, so it must live until the view has finished with
// both, which may be after the raise returned.
class RequestArgs final
    : public Double<NotImplemented_ICoreWebView2WebResourceRequestedEventArgs<ICoreWebView2WebResourceRequestedEventArgs>,
                    ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  Request request;
  Deferral deferral;
  // Counts GetDeferral calls. They all hand out the same deferral object, so compare this with
  // deferral.completed to see whether each one taken was completed.
  int deferrals = 0;
  Response* response = nullptr;  // held by the double, not counted
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override { return request.hand_out(out); }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* given) override {
    // The cast holds only for a response made by Environment::CreateWebResourceResponse. No
    // reference is taken, so the response's count shows only what others hold; the object itself
    // lives as long as the Environment.
    response = static_cast<Response*>(given);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    ++deferrals;
    return deferral.hand_out(out);
  }
};

// A page message as the view receives it; source is the address the message claims to come from,
// set by the test independently of the View's own source.
class MessageArgs final
    : public Double<NotImplemented_ICoreWebView2WebMessageReceivedEventArgs<ICoreWebView2WebMessageReceivedEventArgs>,
                    ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  std::wstring source;
  std::optional<std::wstring> text;  // none: a message that is not a string
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!text) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return give(*text, out);
  }
};

// The test sets uri and by_user, raises the event and then reads cancelled. It stays FALSE if the
// view does not answer, which means the navigation may go on.
class NavigationArgs final
    : public Double<NotImplemented_ICoreWebView2NavigationStartingEventArgs<ICoreWebView2NavigationStartingEventArgs>,
                    ICoreWebView2NavigationStartingEventArgs> {
 public:
  std::wstring uri;
  BOOL by_user = FALSE;
  BOOL cancelled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = by_user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
};

// Works as NavigationArgs does, but the answer is handled: TRUE says the view dealt with the
// request itself, FALSE that it left it to the runtime.
class NewWindowArgs final
    : public Double<NotImplemented_ICoreWebView2NewWindowRequestedEventArgs<ICoreWebView2NewWindowRequestedEventArgs>,
                    ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  std::wstring uri;
  BOOL by_user = FALSE;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = by_user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
};

// Records what the view asks of the page and keeps its event handlers. Nothing is loaded or run:
// events come only from a test calling raise on one of the Event members.
class View final : public Double<NotImplemented_ICoreWebView2<ICoreWebView2>, ICoreWebView2> {
 public:
  Settings settings;
  std::wstring source = L"about:blank";
  std::vector<std::wstring> navigated;
  std::vector<std::wstring> scripts_added;
  HRESULT script_result = S_OK;  // what adding a script answers
  std::vector<std::pair<std::wstring, DWORD>> scripts_run;  // and the thread that ran each
  // Recorded only. Raising web_resource_requested calls the handlers whatever the filters say, so
  // a test has to check the filters separately.
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
  Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  Event<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override { return settings.hand_out(out); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source, out); }
  // The source changes at once and no NavigationStarting is raised; a test that wants that event
  // raises it itself.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated.emplace_back(uri);
    source = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    scripts_added.emplace_back(script);
    // The script's id is its place in the list, "1" for the first and "2" for the second. A
    // failing script_result is passed on with that id, and the script stays recorded.
    later(handler, script_result, std::to_wstring(scripts_added.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    scripts_run.emplace_back(script, GetCurrentThreadId());
    // Answers L"null", the JSON text for a script without a value, whatever the script was.
    later(handler, S_OK, L"null");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    filters.emplace_back(uri, context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return new_window_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return web_resource_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return web_resource_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return web_message_received.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return web_message_received.remove(t);
  }

  // Adds up the registrations left on the four events: 0 once the view has removed them all, 1 if
  // it removed three out of four.
  std::size_t handlers() const {
    return navigation_starting.size() + new_window_requested.size() + web_resource_requested.size() +
           web_message_received.size();
  }

 private:
  // The runtime answers on the asking thread, after the call returned.
  template <class Handler>
  static void later(Handler* handler, HRESULT code, std::wstring result) {
    // The ComPtr and the copied string keep handler and result alive until the task runs, long
    // after the caller's raw pointer and arguments are gone. The code is fixed at the time of the
    // call. A handler is required, since it is called without a null check.
    platform::post_to_main([handler = ComPtr<Handler>(handler), code, result] { handler->Invoke(code, result.c_str()); });
  }
};

// Holds the View and notes what the window side asks for. The optional fields are empty until set,
// which tells "not called" from a zero or FALSE value. Close only counts: it drops no handlers and
// no references.
class Controller final
    : public Double<NotImplemented_ICoreWebView2Controller4<ICoreWebView2Controller4>, ICoreWebView2Controller4,
                    ICoreWebView2Controller, ICoreWebView2Controller2, ICoreWebView2Controller3> {
 public:
  View view;
  HWND parent = nullptr;
  std::optional<RECT> bounds;
  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_moves;
  std::optional<BOOL> external_drop;
  int closed = 0;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT given) override {
    bounds = given;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    focus_moves.push_back(reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++closed;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override { return view.hand_out(out); }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    external_drop = value;
    return S_OK;
  }
};

class Environment final
    : public Double<NotImplemented_ICoreWebView2Environment<ICoreWebView2Environment>, ICoreWebView2Environment> {
 public:
  Controller controller;
  HRESULT controller_result = S_OK;  // what creating the controller answers
  // Owns each response made, even after the view releases it, so that its fields and count can
  // still be read.
  std::vector<std::unique_ptr<Response>> responses;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    controller.parent = parent;
    // controller_result is read when the task runs, so a test may still change it after the call.
    // The controller is passed without an added reference, as callback arguments are in COM; a
    // handler that keeps it must AddRef.
    platform::post_to_main([this, handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
      handler->Invoke(controller_result, SUCCEEDED(controller_result) ? &controller : nullptr);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto response = std::make_unique<Response>();
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    // Reads the stream to its end in chunks: 10000 bytes arrive as 4096, 4096 and 1808, and then a
    // read of 0 ends the loop. Reading starts at the stream's current position, and content must
    // not be null.
    char chunk[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) response->body.append(chunk, got);
    responses.push_back(std::move(response));
    return responses.back()->hand_out(out);
  }
};

// The runtime as the environment factory meets it: what the view asked for, and the answer.
struct Runtime {
  Environment environment;
  HRESULT start_result = S_OK;        // what the factory itself returns
  HRESULT environment_result = S_OK;  // what its completion answers
  std::wstring profile_folder;
  std::wstring browser_arguments;
  std::wstring target_version;
  std::optional<BOOL> extensions;  // none: the options do not say
  std::vector<std::string> opened_outside;

  // Both functions capture this, so the result must not be used after the Runtime is gone or has
  // been moved.
  platform::WebView2System system() {
    return {
        [this](PCWSTR profile, ICoreWebView2EnvironmentOptions* options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> HRESULT {
          // The options are read during the call, before any failure is returned, so a test can
          // check them even when starting fails.
          profile_folder = profile;
          LPWSTR text = nullptr;
          if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) browser_arguments = taken(text);
          if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) target_version = taken(text);
          // The extensions setting belongs to a later options interface. If the options lack it,
          // or its getter fails, extensions stays empty instead of taking the TRUE default of
          // enabled.
          ComPtr<ICoreWebView2EnvironmentOptions6> later_options;
          BOOL enabled = TRUE;
          if (SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&later_options))) &&
              SUCCEEDED(later_options->get_AreBrowserExtensionsEnabled(&enabled)))
            extensions = enabled;
          // A factory that fails at once does not call the completion; the view has to act on the
          // returned code alone. environment_result covers the other case, a start that fails
          // later.
          if (FAILED(start_result)) return start_result;
          platform::post_to_main([this, completed = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(completed)] {
            completed->Invoke(environment_result, SUCCEEDED(environment_result) ? &environment : nullptr);
          });
          return S_OK;
        },
        [this](const std::string& uri) { opened_outside.push_back(uri); },
    };
  }

  // Every double the view was given, with its count of references still held.
  std::map<std::string, long> held() const {
    // An empty map means every count is zero. Counts below zero are listed too, as the test is for
    // not zero.
    std::map<std::string, long> counts;
    const auto note = [&](const std::string& name, const Counted& object) {
      if (object.references() != 0) counts[name] = object.references();
    };
    note("environment", environment);
    note("controller", environment.controller);
    note("view", environment.controller.view);
    note("settings", environment.controller.view.settings);
    // All responses share one name, so when several are held the entry shows the count of the last
    // of them.
    for (const auto& response : environment.responses) note("response", *response);
    return counts;
  }
};

// What the request's own objects still hold, besides the runtime's.
inline std::map<std::string, long> held(const RequestArgs& args) {
  // Separate from the Runtime's list because the test owns these objects. Call it before the args
  // are destroyed, and after any deferred work has run.
  std::map<std::string, long> counts;
  const auto note = [&](const std::string& name, const Counted& object) {
    if (object.references() != 0) counts[name] = object.references();
  };
  note("args", args);
  note("request", args.request);
  note("headers", args.request.headers);
  for (const auto& iterator : args.request.headers.iterators) note("header iterator", *iterator);
  note("deferral", args.deferral);
  return counts;
}

// A request as the runtime raises it for the view.
inline std::unique_ptr<RequestArgs> request(const std::wstring& method, const std::wstring& uri,
                                     std::vector<std::pair<std::wstring, std::wstring>> headers = {},
                                     const std::string& body = "") {
  auto args = std::make_unique<RequestArgs>();
  args->request.method = method;
  args->request.uri = uri;
  args->request.headers.headers = std::move(headers);
  // SHCreateMemStream copies the bytes and returns a stream that already carries one reference;
  // Attach takes that over without adding another. An empty body leaves content null, so the view
  // meets a request without a stream.
  if (!body.empty())
    args->request.content.Attach(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  return args;
}

// Runs the main thread's messages until `done` holds; everything the test waits for arrives
// as one of them.
template <class Done>
void run_until(Done done) {
  MSG message;
  // The condition is tested first, so nothing is waited for if it already holds. GetMessageW
  // blocks while the queue is empty, so something must be on its way. WM_QUIT gives 0 and an error
  // -1; both end the loop with done possibly still false, so check the outcome afterwards.
  while (!done() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs every task posted to the main thread so far.
inline void run_posted() {
  bool reached = false;
  // A marker behind the tasks already posted: once it has run, so have they, given that tasks run
  // in the order posted. Tasks that those tasks post land behind the marker and may need another
  // call.
  platform::post_to_main([&] { reached = true; });
  run_until([&] { return reached; });
}

}  // namespace flipledger::webview2_double
