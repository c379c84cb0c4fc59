// The WebView2 web view against a stand-in of the runtime (webview2_double.h), in a real
// window, on the real main loop: what it asks of the runtime, what it hands the host, and
// that it lets go of every object it was given.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/origins.h"
#include "page_server.h"
#include "page_table.h"
#include "platform/main_loop.h"
#include "platform/webview2_loader_win.h"
#include "platform/wide_text_win.h"
#include "webview2_double.h"
#include "wine.h"

namespace flipledger::platform {
namespace {

using namespace webview2_double;

// The origins are kept in two forms: UTF-8 for what the host gives and receives, UTF-16 for what
// passes between the view and the runtime.
const std::string kPage(bridge::kPageOrigin);
const std::string kCall(bridge::kCallOrigin);
const std::wstring kPageWide = wide_text(kPage);
const std::wstring kCallWide = wide_text(kCall);

// Turns a body into a string so that it can be compared with a literal and a mismatch prints as
// text.
std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Binary mode keeps line ends as they are on disk, which a byte-for-byte comparison needs. A file
// that cannot be opened reads as an empty string, so callers check for that first.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Default handling only: a change of size is not passed on to the view, so a test that resizes the
// window calls fit_to_parent itself.
LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// Gives each test a new window and a new runtime double, and collects what the view hands the
// host. The view is made by the test through create, so a test can adjust the options first or do
// without a view.
class WebView2ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::unmanaged_windows_under_wine();
    const auto desktop = init_desktop("com.quorvex.flipledger.webview2-test", "Flipledger");
    ASSERT_TRUE(desktop) << desktop.error().text;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = parent_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"flipledger.webview2-test";
    // The result is not looked at here: if registration failed, CreateWindowExW in SetUp would
    // return null and the assertion there would report it.
    RegisterClassExW(&window_class);
  }

  // The window lacks WS_VISIBLE, so it stays hidden; its client area still has a size, which is
  // all the bounds checks need.
  void SetUp() override {
    window_ = CreateWindowExW(0, L"flipledger.webview2-test", L"Flipledger", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }

  // The order matters: the view goes first, then the posted work runs, since objects may be let go
  // by a task queued for the main thread. Only then can the counts be expected to be empty. The
  // window is destroyed last because it is the view's parent.
  void TearDown() override {
    view_.reset();
    run_posted();
    EXPECT_EQ(runtime_.held(), (std::map<std::string, long>{}));
    EXPECT_EQ(controller().view.handlers(), 0u);
    DestroyWindow(window_);
  }

  // The callbacks capture the fixture, which outlives the view because TearDown resets the view
  // before the fixture's members are destroyed.
  WebViewOptions options() {
    WebViewOptions options;
    options.served_origins = {kPage, kCall};
    options.page_origin = kPage;
    options.start_uri = kPage + "/";
    options.data_dir = "C:\\Users\\someone\\AppData\\Local\\com.quorvex.flipledger";
    options.parent_window = window_;
    // The second script ends in a line comment on purpose: a closing brace put on the same line
    // would be swallowed by it.
    options.scripts = {"window.first = 1;", "window.second = 2; // ends in a comment"};
    // Only records the request and keeps its reply, so a request stays unanswered until the test
    // calls or drops that reply, on whichever thread it chooses.
    options.on_request = [this](SchemeRequest request, SchemeReply reply) {
      requests_.push_back(std::move(request));
      replies_.push_back(std::move(reply));
    };
    options.page_message_event = std::string(bridge::kMessageEvent);
    options.on_page_message = [this](std::string text) { messages_.push_back(std::move(text)); };
    return options;
  }

  // A failed assertion here returns from this helper only and leaves view_ null; the test body
  // itself goes on.
  void create(WebViewOptions given) {
    auto created = create_webview2_view(std::move(given), runtime_.system());
    ASSERT_TRUE(created) << created.error().text;
    view_ = std::move(created.value());
  }

  Controller& controller() { return runtime_.environment.controller; }
  View& page() { return controller().view; }

  HWND window_ = nullptr;
  Runtime runtime_;
  std::shared_ptr<WebView> view_;
  std::vector<SchemeRequest> requests_;
  std::vector<SchemeReply> replies_;
  std::vector<std::string> messages_;
};

TEST_F(WebView2ViewTest, StartsWithTheProfileTheBrowserSwitchAndTheWindowsSettings) {
  create(options());
  EXPECT_EQ(runtime_.profile_folder, L"C:\\Users\\someone\\AppData\\Local\\com.quorvex.flipledger");
  EXPECT_EQ(runtime_.browser_arguments, L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  // The optional tells a switch that was set to FALSE from one that was never set, which would be
  // empty and fail.
  EXPECT_EQ(runtime_.extensions, std::optional<BOOL>(FALSE));
  EXPECT_FALSE(runtime_.target_version.empty());
  EXPECT_EQ(controller().parent, window_);
#ifdef NDEBUG
  // The context menu and the developer tools follow the build type: on in a debug build, off when
  // NDEBUG is defined.
  constexpr BOOL kDevelopment = FALSE;
#else
  constexpr BOOL kDevelopment = TRUE;
#endif
  // Zoom control off is what keeps Ctrl + plus, Ctrl + minus and Ctrl + wheel from zooming;
  // the browser's other keys (find, print, reload) stay.
  EXPECT_EQ(page().settings.set, (std::map<std::string, BOOL>{
                                     {"AreDefaultContextMenusEnabled", kDevelopment},
                                     {"AreDevToolsEnabled", kDevelopment},
                                     {"AreHostObjectsAllowed", FALSE},
                                     {"IsGeneralAutofillEnabled", TRUE},
                                     {"IsScriptEnabled", TRUE},
                                     {"IsStatusBarEnabled", FALSE},
                                     {"IsWebMessageEnabled", TRUE},
                                     {"IsZoomControlEnabled", FALSE},
                                 }));
  EXPECT_EQ(controller().external_drop, std::optional<BOOL>(FALSE));
  // The window is created at 640 by 480 including its frame, so the client area is smaller; it is
  // read back from the window rather than written as numbers.
  RECT client{};
  GetClientRect(window_, &client);
  ASSERT_TRUE(controller().bounds);
  EXPECT_TRUE(EqualRect(&*controller().bounds, &client));
  const std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters{
      {kPageWide + L"/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL}, {kCallWide + L"/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL}};
  EXPECT_EQ(page().filters, filters);
  EXPECT_EQ(page().navigated, std::vector<std::wstring>{kPageWide + L"/"});
  EXPECT_EQ(view_->widget(), window_);
  EXPECT_EQ(view_->uri(), kPage + "/");

  // Reset here so that the closing can be counted while the test runs; the reset in TearDown then
  // finds an empty pointer and does nothing.
  view_.reset();
  EXPECT_EQ(controller().closed, 1);
}

// Each script is added before the page opens, in order, inside a guard that keeps it to the top
// frame of the page's origin; the channel's relay comes last.
TEST_F(WebView2ViewTest, AddsThePageScriptsInOrderEachKeptToTheTopFrameOfThePage) {
  auto given = options();
  // Copied before the options are moved into create, since they are not to be read after that.
  const std::vector<std::string> scripts = given.scripts;
  create(std::move(given));
  // One more than the scripts given: the extra one is the relay.
  ASSERT_EQ(page().scripts_added.size(), scripts.size() + 1);
  // Holds the text found before the previous script, so each script's opening can be compared with
  // the one before it.
  std::string guard;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const std::string added = utf8_text(page().scripts_added[i]);
    const auto at = added.find(scripts[i]);
    ASSERT_NE(at, std::string::npos) << added;
    const std::string before = added.substr(0, at);
    EXPECT_NE(before.find("window.top"), std::string::npos) << before;
    EXPECT_NE(before.find("\"" + kPage + "\""), std::string::npos) << before;
    // The script's last line may be a comment: the guard closes on a line of its own.
    EXPECT_EQ(added.substr(at + scripts[i].size()), "\n}\n");
    // The first script has nothing to be compared with; with two scripts, the comparison runs
    // once, for the second.
    if (i > 0) {
      EXPECT_EQ(before, guard);
    }
    guard = before;
  }
  const std::string relay = utf8_text(page().scripts_added.back());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the relay begins with the very same guard.
  EXPECT_EQ(relay.rfind(guard, 0), 0u) << relay;
  EXPECT_NE(relay.find("\"" + std::string(bridge::kMessageEvent) + "\""), std::string::npos) << relay;
  EXPECT_NE(relay.find("chrome.webview"), std::string::npos) << relay;
  EXPECT_EQ(page().navigated.size(), 1u);
}

TEST_F(WebView2ViewTest, PageRequestsAreAnsweredFromThePageTable) {
  const PageServer server(embedded_pages());
  auto given = options();
  // Replaces the recording callback with one that answers from the page table before it returns,
  // so the request is served on the thread that raised it.
  given.on_request = [&server](SchemeRequest request, SchemeReply reply) {
    bridge::HttpResponse response = server.serve(request.uri);
    reply(SchemeResponse{response.status, std::move(response.headers), std::move(response.body)});
  };
  create(std::move(given));
  const std::string index = read_file(std::string(FLIPLEDGER_PAGE_DIR) + "/index.html");
  ASSERT_FALSE(index.empty());
  // Both paths expect status 200 and the bytes of index.html, so a reload at an inner address such
  // as /items/7 opens the page too.
  for (const std::wstring path : {L"/", L"/items/7"}) {
    auto args = request(L"GET", kPageWide + path);
    page().web_resource_requested.raise(&page(), args.get());
    // Runs the main loop until the deferral completes, so the test holds whether the view
    // completes it at once or through a posted task.
    run_until([&] { return args->deferral.completed > 0; });
    EXPECT_EQ(args->deferral.completed, 1);
    EXPECT_EQ(args->deferral.completed_on, GetCurrentThreadId());
    ASSERT_NE(args->response, nullptr);
    EXPECT_EQ(args->response->status, 200);
    EXPECT_EQ(args->response->reason, L"OK");
    EXPECT_NE(args->response->headers.find(L"Content-Type: text/html\r\n"), std::wstring::npos) << args->response->headers;
    EXPECT_NE(args->response->headers.find(L"Access-Control-Allow-Origin: " + kPageWide + L"\r\n"), std::wstring::npos);
    EXPECT_EQ(args->response->body, index);  // the UTF-8 bytes as they are
    // An empty map means that the view kept no reference to the request's objects once the answer
    // was in.
    EXPECT_EQ(held(*args), (std::map<std::string, long>{}));
  }
}

TEST_F(WebView2ViewTest, ACallByRequestReachesTheHostAndAWorkersReplyCompletesOnTheMainThread) {
  create(options());
  // The bytes C3 A9 are the UTF-8 form of an accented e. The c after them is written as \x63
  // because a hex escape takes in every hex digit that follows, and a plain c would become part of
  // it.
  const std::string body = "{\"key\":\"pr\xC3\xA9\x63is\"}";
  auto args = request(L"POST", kCallWide + L"/store.get",
                      {{L"Content-Type", L"application/json"},
                       {L"Bridge-Callback", L"17"},
                       {L"Bridge-Error", L"18"},
                       {L"Bridge-Invoke-Key", L"k3y"},
                       {L"Origin", kPageWide}},
                      body);
  page().web_resource_requested.raise(&page(), args.get());
  // Checked without running the loop: the request must reach the host while the event is being
  // raised.
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].method, "POST");
  EXPECT_EQ(requests_[0].uri, kCall + "/store.get");
  // Header names arrive in lower case and values as they were sent, so the host can look up a name
  // without regard to how the page spelled it.
  EXPECT_EQ(requests_[0].headers, (std::map<std::string, std::string>{{"bridge-callback", "17"},
                                                                      {"bridge-error", "18"},
                                                                      {"bridge-invoke-key", "k3y"},
                                                                      {"content-type", "application/json"},
                                                                      {"origin", kPage}}));
  EXPECT_EQ(bytes_text(requests_[0].body), body);
  // The deferral stays open while the host owes its answer; completing it now would end the
  // request without a response.
  EXPECT_EQ(args->deferral.completed, 0);

  DWORD replied_on = 0;
  std::thread worker([&] {
    replied_on = GetCurrentThreadId();
    const std::string value = "\"pr\xC3\xA9\x63is\"";
    replies_[0](SchemeResponse{200, {{"Bridge-Response", "ok"}, {"Content-Type", "application/json"}}, {value.begin(), value.end()}});
  });
  // Joining first makes replied_on readable without a race and shows that the reply does not wait
  // for the main thread, which is blocked here and runs no messages.
  worker.join();
  run_until([&] { return args->deferral.completed > 0; });
  EXPECT_NE(replied_on, GetCurrentThreadId());
  EXPECT_EQ(args->deferral.completed_on, GetCurrentThreadId());
  ASSERT_NE(args->response, nullptr);
  EXPECT_EQ(args->response->status, 200);
  // The headers become one block in the order of the map, each ended by CR LF, the last one
  // included.
  EXPECT_EQ(args->response->headers, L"Bridge-Response: ok\r\nContent-Type: application/json\r\n");
  EXPECT_EQ(args->response->body, "\"pr\xC3\xA9\x63is\"");
  EXPECT_EQ(held(*args), (std::map<std::string, long>{}));
}

TEST_F(WebView2ViewTest, ARequestBodyBeyondTheBoundIsRefusedWithoutReachingTheHost) {
  create(options());
  // The bound is 64 << 20 = 67,108,864 bytes and the body is one byte longer, the smallest size
  // that must be refused.
  auto args = request(L"POST", kCallWide + L"/store.set", {{L"Content-Type", L"application/octet-stream"}},
                      std::string((std::size_t{64} << 20) + 1, 'x'));
  page().web_resource_requested.raise(&page(), args.get());
  run_until([&] { return args->deferral.completed > 0; });
  EXPECT_TRUE(requests_.empty());
  ASSERT_NE(args->response, nullptr);
  // The view answers by itself with 413, so the page gets a response rather than a request that
  // never ends.
  EXPECT_EQ(args->response->status, 413);
  EXPECT_EQ(held(*args), (std::map<std::string, long>{}));
}

TEST_F(WebView2ViewTest, OnlyTextMessagesOfThePagesTopDocumentReachTheHost) {
  create(options());
  struct Case {
    std::wstring source;
    std::optional<std::wstring> text;
  };
  // The refused sources include near misses: one that starts with the page's origin but goes on as
  // a longer host name, and one that differs by port alone. A plain prefix test would let both
  // through. The last case has the right source but no text, so only the missing text can rule it
  // out.
  const Case cases[] = {
      {kPageWide + L"/", L"from the page"},
      {kPageWide + L"/items/7?q=1#top", L"from a page address"},
      {L"http://evil.example/", L"from another origin"},
      {kPageWide + L".evil.example/", L"from a name that starts like the page's"},
      {kPageWide + L":8080/", L"from another port"},
      {kCallWide + L"/", L"from the call origin"},
      {L"about:blank", L"from an empty frame"},
      {kPageWide + L"/", std::nullopt},
  };
  for (const Case& c : cases) {
    // The arguments live on the stack, so a reference still held after the handler returns would
    // outlast the object; the count must be back to 0 each time.
    MessageArgs args;
    args.source = c.source;
    args.text = c.text;
    page().web_message_received.raise(&page(), &args);
    EXPECT_EQ(args.references(), 0);
  }
  // Compared after all cases, so a message let through by mistake shows up as an extra entry.
  EXPECT_EQ(messages_, (std::vector<std::string>{"from the page", "from a page address"}));
}

TEST_F(WebView2ViewTest, ShowsOnlyThePageAndHandsLinksTheUserFollowsToTheSystem) {
  create(options());
  struct Case {
    std::wstring uri;
    BOOL by_user;
    bool shown;
    bool opened;
  };
  // Three outcomes are covered: shown in the view, cancelled and handed to the system, or
  // cancelled only. The same https address is opened outside when the user followed it and merely
  // cancelled when a script asked. The call origin is cancelled either way, although the view
  // serves it, because it is not a page to show.
  const Case cases[] = {
      {kPageWide + L"/", TRUE, true, false},
      {kPageWide + L"/?reload=1", FALSE, true, false},
      {L"about:blank", FALSE, true, false},
      {L"https://example.com/help", TRUE, false, true},
      {L"http://example.com/", TRUE, false, true},
      {L"mailto:someone@example.com", TRUE, false, true},
      {L"https://example.com/help", FALSE, false, false},
      {L"file:///C:/Users/someone/items.csv", TRUE, false, false},  // a file dropped on the view
      {L"javascript:alert(1)", TRUE, false, false},
      {kCallWide + L"/store.get", FALSE, false, false},
      {kCallWide + L"/store.get", TRUE, false, false},
  };
  // Filled in the order of the cases, so the final comparison also catches an address opened twice
  // or out of turn.
  std::vector<std::string> expected_opened;
  for (const Case& c : cases) {
    NavigationArgs args;
    args.uri = c.uri;
    args.by_user = c.by_user;
    page().navigation_starting.raise(&page(), &args);
    EXPECT_EQ(args.cancelled, c.shown ? FALSE : TRUE) << utf8_text(c.uri);
    EXPECT_EQ(args.references(), 0);
    if (c.opened) expected_opened.push_back(utf8_text(c.uri));
  }
  EXPECT_EQ(runtime_.opened_outside, expected_opened);
}

TEST_F(WebView2ViewTest, NeverOpensASecondWindow) {
  create(options());
  struct Case {
    std::wstring uri;
    BOOL by_user;
    bool opened;
  };
  // Unlike a navigation, a request for a new window at the page's own address is not shown
  // anywhere, and it is not handed to the system either.
  const Case cases[] = {
      {L"https://example.com/", TRUE, true},
      {L"https://example.com/", FALSE, false},
      {kPageWide + L"/items/7", TRUE, false},
      {kCallWide + L"/store.get", TRUE, false},
  };
  std::vector<std::string> expected_opened;
  for (const Case& c : cases) {
    NewWindowArgs args;
    args.uri = c.uri;
    args.by_user = c.by_user;
    page().new_window_requested.raise(&page(), &args);
    // Expected in every case: marking the request as handled tells the runtime not to open a
    // window of its own.
    EXPECT_EQ(args.handled, TRUE) << utf8_text(c.uri);
    EXPECT_EQ(args.references(), 0);
    if (c.opened) expected_opened.push_back(utf8_text(c.uri));
  }
  EXPECT_EQ(runtime_.opened_outside, expected_opened);
}

TEST_F(WebView2ViewTest, ScriptsRunOnTheMainThreadWhicheverThreadAsks) {
  create(options());
  view_->run_script("window.fromMain()");
  // The worker captures its own copy of the shared pointer, so the view stays alive for as long as
  // the thread may use it.
  std::thread worker([view = view_] { view->run_script("window.fromWorker()"); });
  worker.join();
  // The worker's script may still be queued when join returns, so the loop runs until both have
  // arrived. The main thread's script was asked for before the worker started and must come first.
  run_until([&] { return page().scripts_run.size() == 2; });
  ASSERT_EQ(page().scripts_run.size(), 2u);
  EXPECT_EQ(page().scripts_run[0].first, L"window.fromMain()");
  EXPECT_EQ(page().scripts_run[1].first, L"window.fromWorker()");
  for (const auto& [script, thread] : page().scripts_run) EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(WebView2ViewTest, FollowsItsWindowsSizeAndTakesTheFocus) {
  create(options());
  // SWP_NOMOVE makes the call ignore the two zeros for the position. The 900 by 700 includes the
  // frame, so the expected bounds are again read from the client area.
  SetWindowPos(window_, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  view_->fit_to_parent();
  RECT client{};
  GetClientRect(window_, &client);
  ASSERT_TRUE(controller().bounds);
  EXPECT_TRUE(EqualRect(&*controller().bounds, &client));
  view_->take_focus();
  // Exactly one move of the focus is expected, with the reason for one made by code rather than by
  // the Tab key.
  EXPECT_EQ(controller().focus_moves,
            std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON>{COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC});
}

// The window closes while a worker still owes an answer: the answer is dropped, nothing of the
// closed view is touched, and every object of the request is let go.
TEST_F(WebView2ViewTest, AReplyAfterTheViewClosedIsDroppedAndEveryObjectLetGo) {
  create(options());
  auto answered = request(L"POST", kCallWide + L"/store.save", {{L"Content-Type", L"application/json"}}, "{}");
  auto dropped = request(L"POST", kCallWide + L"/store.get", {{L"Content-Type", L"application/json"}}, "{}");
  page().web_resource_requested.raise(&page(), answered.get());
  page().web_resource_requested.raise(&page(), dropped.get());
  ASSERT_EQ(replies_.size(), 2u);
  // Closes the view while both replies are outstanding; the handlers must be gone at once, without
  // waiting for the posted work.
  view_.reset();
  EXPECT_EQ(controller().closed, 1);
  EXPECT_EQ(page().handlers(), 0u);

  // Moving the replies leaves the fixture with none, so the last copies are destroyed on the
  // worker, both the called one and the unused one.
  std::thread worker([replies = std::move(replies_)]() mutable {
    replies[0](SchemeResponse{200, {{"Content-Type", "application/json"}}, {'1'}});
    // The other reply is never given, and goes with the worker's copy.
  });
  worker.join();
  // Lets the main thread carry out what the worker's replies queued for it; before this, the
  // request's objects may still be held.
  run_posted();
  for (const auto* args : {answered.get(), dropped.get()}) {
    EXPECT_EQ(args->deferral.completed, 0);
    // The runtime's objects belong to the thread that created the view, so even the last release
    // must happen there and not on the worker.
    EXPECT_EQ(args->deferral.released_on(), GetCurrentThreadId());
    EXPECT_EQ(args->response, nullptr);
    EXPECT_EQ(held(*args), (std::map<std::string, long>{}));
  }
}

// A reply the host drops on a worker without answering (a call with the wrong key) lets go of
// the request's objects on the main thread, while the view lives on.
TEST_F(WebView2ViewTest, AReplyDroppedOnAWorkerLetsGoOfTheRequest) {
  create(options());
  auto args = request(L"POST", kCallWide + L"/store.get", {{L"Content-Type", L"application/json"}}, "{}");
  page().web_resource_requested.raise(&page(), args.get());
  // The body is empty: the captured replies are destroyed on the worker as the thread ends, which
  // is the whole of the test's action.
  std::thread worker([replies = std::move(replies_)] {});
  worker.join();
  run_posted();
  EXPECT_EQ(args->deferral.completed, 0);
  EXPECT_EQ(held(*args), (std::map<std::string, long>{}));
  EXPECT_EQ(args->deferral.released_on(), GetCurrentThreadId());
  EXPECT_EQ(args->released_on(), GetCurrentThreadId());
}

TEST_F(WebView2ViewTest, AFailedCreationIsAnErrorNotAWait) {
  struct Case {
    const char* what;
    HRESULT start, environment, controller, script;
    std::string error;
  };
  // Each case makes one step fail and lets the steps before it succeed. The first two share a
  // message because both end without an environment. The number is the failing HRESULT in hex:
  // ERROR_FILE_NOT_FOUND is 2, which HRESULT_FROM_WIN32 turns into 0x80070002.
  const Case cases[] = {
      {"the factory refuses", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, S_OK, S_OK,
       "the WebView2 environment cannot be created (error 0x80070002)"},
      {"the environment fails", S_OK, E_ACCESSDENIED, S_OK, S_OK,
       "the WebView2 environment cannot be created (error 0x80070005)"},
      {"the controller fails", S_OK, S_OK, E_ABORT, S_OK, "the WebView2 view cannot be created (error 0x80004004)"},
      {"a script is refused", S_OK, S_OK, S_OK, E_INVALIDARG, "the page scripts cannot be added (error 0x80070057)"},
  };
  for (const Case& c : cases) {
    // Each case has its own runtime in place of the fixture's, so results and counts do not carry
    // over to the next.
    Runtime runtime;
    runtime.start_result = c.start;
    runtime.environment_result = c.environment;
    runtime.environment.controller_result = c.controller;
    runtime.environment.controller.view.script_result = c.script;
    auto created = create_webview2_view(options(), runtime.system());
    ASSERT_FALSE(created) << c.what;
    EXPECT_EQ(created.error().text, c.error) << c.what;
    // Work queued by the failed creation runs before the counts are read, as in TearDown.
    run_posted();
    EXPECT_EQ(runtime.held(), (std::map<std::string, long>{})) << c.what;
    EXPECT_EQ(runtime.environment.controller.view.handlers(), 0u) << c.what;
    // Only the refused script comes after the controller exists, so only that case has something
    // to close: 1 there, 0 in the others.
    EXPECT_EQ(runtime.environment.controller.closed, FAILED(c.script) ? 1 : 0) << c.what;
  }
}

// Wine has no WebView2 runtime: the real loader says so, and the view is an error at once.
TEST_F(WebView2ViewTest, WithoutARuntimeTheRealLoaderGivesAnError) {
  const auto loader = load_webview2_loader();
  // Loading the loader must succeed even here; it is the runtime that is absent, which the empty
  // version on the next line shows.
  ASSERT_TRUE(loader) << loader.error().text;
  EXPECT_EQ(installed_runtime_version(*loader), std::nullopt);
  // Goes through the general entry point, with no double passed in, so the loader's own failure is
  // what reaches the caller.
  auto created = create_web_view(options());
  ASSERT_FALSE(created);
  // Only the start of the text is compared, which leaves the error code itself open.
  EXPECT_EQ(created.error().text.rfind("the WebView2 environment cannot be created (error 0x", 0), 0u)
      << created.error().text;
}

}  // namespace
}  // namespace flipledger::platform
