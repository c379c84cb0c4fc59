/*
 * Drives CallHandler through both ways a page's call can arrive: handle_request, which answers an
 * HttpRequest through a callback, and handle_message, which answers by running a script on the
 * page link. Harness wires a runtime, the permission list and one recording service together, and
 * its request() builds a valid call that the tests then alter. A test judges the outcome by the
 * response, by the scripts FakePageLink collected and by store->last, which tells whether the call
 * got as far as the service. The checks pin down the order of the steps: call key, depth of
 * nesting, permission, then dispatch.
 */
#include "bridge/call_handler.h"

#include <future>
#include <optional>
#include <string>

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "bridge/origins.h"
#include "bridge/page_scripts.h"
#include "fake_page_link.h"

namespace flipledger::bridge {
namespace {

// The origins of the build under test: they differ between the systems.
const std::string kPage(bridge::kPageOrigin);
const std::string kCall(bridge::kCallOrigin);

// The handler is built with this key and request() sends the same one, so a call passes the key
// check unless a test changes the header.
const std::string kKey = "0123456789abcdefghij";

// A stand-in for the store: "get" echoes its arguments, "bytes" answers raw bytes, "fail"
// answers an error, "later" answers from a worker once `release` is set.
class TestStore final : public Service {
 public:
  explicit TestStore(HostContext& host) : host_(host) {}
  std::string name() const override { return "store"; }
  // Returning false means the operation is unknown here; the permission test sees that come out as
  // "Command store.keys not found".
  bool handle(Invocation call, Respond respond) override {
    // Recorded before the operation is looked at, so an empty `last` proves that no call at all
    // got here, not even one with an unknown operation.
    last = call;
    if (call.operation == "get") {
      respond(Reply::value({{"args", payload_as_json(call.args)}, {"window", call.window}}));
    } else if (call.operation == "set") {
      // 255 never occurs in valid UTF-8, so these bytes would not survive being treated as text on
      // the way.
      respond(Reply::bytes({0, 1, 255}));
    } else if (call.operation == "entries") {
      // The plain Json type sorts its members by name, ordered_json keeps the order of insertion.
      // With "z" put in before "a", a conversion to plain Json on the way would show.
      nlohmann::ordered_json ordered;
      ordered["z"] = 1;
      ordered["a"] = "\u2028";
      respond(Reply::ordered(ordered));
    } else if (call.operation == "has") {
      respond(Reply::error("store says no"));
    } else if (call.operation == "load") {
      // Answers from a worker after the matching "save" call has been answered.
      asio::post(host_.executor(), [this, respond] {
        // Blocks one worker thread until "save" is answered, so the executor needs a second thread
        // to run the "save" task, and a "load" without a "save" never finishes. get_future() may
        // be called only once for a promise, which allows one "load" for each TestStore.
        save_answered.get_future().wait();
        respond(Reply::value("load answered"));
      });
    } else if (call.operation == "save") {
      asio::post(host_.executor(), [this, respond] {
        // The answer must go out before the promise is set: the other way round, "load" could wake
        // and answer first, and the reversed order would be left to chance.
        respond(Reply::value("save answered"));
        save_answered.set_value();
      });
    } else {
      return false;
    }
    return true;
  }
  // The latest call handed to the service, whatever its operation; tests read it once the call has
  // been answered.
  std::optional<Invocation> last;
  std::promise<void> save_answered;

 private:
  // Held by reference, so the runtime has to outlive the service. Harness sees to that by
  // declaring `runtime` before `services`.
  HostContext& host_;
};

// The order of the members matters: each is built after those it takes, the page before the
// runtime and the handler last, and they are destroyed in reverse.
struct Harness {
  FakePageLink page;
  HostRuntime runtime{page};
  PermissionList permissions{resolved_permissions()};
  ServiceRegistry services;
  TestStore* store;
  std::unique_ptr<CallHandler> handler;

  Harness() {
    auto s = std::make_unique<TestStore>(runtime);
    // Taken before the move, which leaves `s` null. The pointer does not own the service and is
    // good only as long as `services` keeps it.
    store = s.get();
    services.add(std::move(s));
    handler = std::make_unique<CallHandler>(kKey, permissions, services, runtime, page);
  }
  // Worker tasks refer to the service: they finish before it goes.
  ~Harness() { runtime.stop_workers(); }

  // Builds a call that passes every check of the handler, so a test that changes one part knows
  // which part caused the refusal. Header names are in lower case here, and tests must use the
  // same spelling to replace or erase one.
  static HttpRequest request(const std::string& operation, std::string body = "{}") {
    HttpRequest r;
    r.method = "POST";
    // The operation goes into the URL as given, so a test can pass it percent-encoded.
    r.url = kCall + "/" + operation;
    r.headers = {{"bridge-callback", "11"},
                 {"bridge-error", "12"},
                 {"bridge-invoke-key", kKey},
                 {"origin", kPage},
                 {"content-type", "application/json"}};
    r.body.assign(body.begin(), body.end());
    return r;
  }

  // The answer given at once, or nullopt when none came.
  std::optional<HttpResponse> call(const HttpRequest& r, const std::string& window = "main") {
    std::optional<HttpResponse> answer;
    // The callback writes to a local variable by reference, so this helper suits only operations
    // answered before handle_request returns. "load" and "save" answer from workers and have to be
    // sent with a callback that lives longer.
    handler->handle_request(r, window, [&](HttpResponse resp) { answer = std::move(resp); });
    return answer;
  }
};

std::string body(const HttpResponse& r) { return {r.body.begin(), r.body.end()}; }

// A malformed request gets a plain HTTP status and text without a Bridge-Response header. That
// sets it apart from a call that was understood and then refused, which gets status 200 and the
// header value "error".
TEST(CallHandler, RefusesMalformedRequestsWithStatusAndText) {
  Harness h;
  // Each case spoils one part of a valid request. 4294967296 is 2 to the power of 32, one more
  // than the largest unsigned 32-bit number, and "-3" fails because of its sign.
  struct Case {
    const char* what;
    std::function<void(HttpRequest&)> change;
    int status;
    std::string text;
  } cases[] = {
      {"GET", [](HttpRequest& r) { r.method = "GET"; }, 405,
       "method GET is not allowed: calls use POST (and OPTIONS)"},
      {"no callback", [](HttpRequest& r) { r.headers.erase("bridge-callback"); }, 500,
       "missing Bridge-Callback header"},
      {"bad callback", [](HttpRequest& r) { r.headers["bridge-callback"] = "x1"; }, 500,
       "Bridge-Callback header must be an unsigned 32-bit number"},
      {"callback too big", [](HttpRequest& r) { r.headers["bridge-callback"] = "4294967296"; },
       500, "Bridge-Callback header must be an unsigned 32-bit number"},
      {"no error", [](HttpRequest& r) { r.headers.erase("bridge-error"); }, 500,
       "missing Bridge-Error header"},
      {"bad error", [](HttpRequest& r) { r.headers["bridge-error"] = "-3"; }, 500,
       "Bridge-Error header must be an unsigned 32-bit number"},
      {"no key", [](HttpRequest& r) { r.headers.erase("bridge-invoke-key"); }, 500,
       "missing Bridge-Invoke-Key header"},
      {"no origin", [](HttpRequest& r) { r.headers.erase("origin"); }, 500,
       "missing Origin header"},
      {"no type", [](HttpRequest& r) { r.headers.erase("content-type"); }, 500,
       "missing Content-Type header"},
      {"text type", [](HttpRequest& r) { r.headers["content-type"] = "text/plain"; }, 500,
       "unknown content type `text/plain`"},
      {"bad json", [](HttpRequest& r) { r.body = {'{', 'x'}; }, 500,
       "the call's body is not valid JSON"},
  };
  for (auto& c : cases) {
    // A fresh request for every case, so the changes do not add up.
    auto r = Harness::request("store.get");
    c.change(r);
    auto answer = h.call(r);
    // Has to stop the test, since the lines below dereference the answer.
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    EXPECT_EQ(body(*answer), c.text) << c.what;
    EXPECT_EQ(answer->header("Bridge-Response"), nullptr) << c.what;
  }
  EXPECT_FALSE(h.store->last);  // nothing reached the service
}

// A browser sends the CORS preflight without the values of the call's own headers, so OPTIONS has
// to be answered before the key, origin and callback checks. Clearing all headers shows that none
// of them is needed.
TEST(CallHandler, AnswersThePreflight) {
  Harness h;
  auto r = Harness::request("store.get");
  r.method = "OPTIONS";
  r.headers.clear();
  auto answer = h.call(r);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  ASSERT_NE(answer->header("Access-Control-Allow-Headers"), nullptr);
  EXPECT_EQ(*answer->header("Access-Control-Allow-Headers"), "*");
}

// A wrong key gets no answer at all, by neither way: no response, no script, no call to the
// service. Only the log tells of it, and it names the operation but neither the expected key nor
// the one sent.
TEST(CallHandler, DropsACallWithAWrongKeyWithoutWritingEitherKey) {
  Harness h;
  auto r = Harness::request("store.get");
  // Same length as kKey and different only in the last character, so a comparison that stops early
  // would let it pass.
  const std::string wrong = "0123456789abcdefghiX";
  r.headers["bridge-invoke-key"] = wrong;
  // One capture spans both calls, so the checks on the log below cover the request and the message
  // alike.
  testing::internal::CaptureStderr();
  auto answer = h.call(r);
  h.handler->handle_message(R"({"cmd":"store.get","callback":1,"error":2,"payload":{},)"
                            R"("invokeKey":")" + wrong + R"("})",
                            "main", kPage);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(h.page.scripts().empty());
  EXPECT_FALSE(h.store->last);
  EXPECT_NE(err.find("dropped a call to `store.get`: wrong call key"), std::string::npos) << err;
  EXPECT_EQ(err.find(kKey), std::string::npos);
  EXPECT_EQ(err.find(wrong), std::string::npos);
}

// Permission depends on operation, window and origin together, and is checked before the dispatch:
// "fs.readTextFile" gets the ACL text although no fs service is registered, while the permitted
// "dialog.open" gets as far as "plugin dialog not found".
TEST(CallHandler, ChecksThePermissionListForOperationWindowAndOrigin) {
  Harness h;
  struct Case {
    const char* operation;
    std::string origin;
    const char* window;
    std::string text;
  } cases[] = {
      {"process.exit", kPage, "main", "Command process.exit not allowed by ACL"},
      {"fs.readTextFile", kPage, "main", "Command fs.readTextFile not allowed by ACL"},
      {"store.get", "https://evil.example", "main", "Command store.get not allowed by ACL"},
      {"store.get", kCall, "main", "Command store.get not allowed by ACL"},
      {"store.get", kPage, "other", "Command store.get not allowed by ACL"},
      {"__channel_fetch", "https://evil.example", "main", "Command __channel_fetch not allowed by ACL"},
      // Allowed, and then the dispatch decides:
      {"dialog.open", kPage, "main", "plugin dialog not found"},
      {"app.version", kPage, "main", "plugin app not found"},
      {"store.keys", kPage, "main", "Command store.keys not found"},
      {"store.has", kPage, "main", "store says no"},
  };
  for (const auto& c : cases) {
    auto r = Harness::request(c.operation);
    r.headers["origin"] = c.origin;
    auto answer = h.call(r, c.window);
    ASSERT_TRUE(answer) << c.operation;
    // A refusal by the permission list or the service is still an HTTP success; the
    // Bridge-Response header alone tells the page that the call failed.
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(*answer->header("Bridge-Response"), "error") << c.operation;
    // Error texts travel as JSON strings, so the body has quotes around the text; dump() adds the
    // same ones here.
    EXPECT_EQ(body(*answer), Json(c.text).dump()) << c.operation;
  }
}

TEST(CallHandler, HandsTheCallToItsServiceAndAnswersWithJsonOrBytes) {
  Harness h;
  // %2E is an encoded dot. The command has to be decoded before it is split into service and
  // operation, or "store" would not be found.
  auto r = Harness::request("store%2Eget", R"({"key":"inventory-data","n":[1,2]})");
  r.headers["x-extra"] = "yes";
  auto answer = h.call(r);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // Compared as a list of pairs, so the order of the headers counts too.
  EXPECT_EQ(answer->headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"Content-Type", "application/json"},
                {"Bridge-Response", "ok"},
                {"Access-Control-Allow-Origin", "*"},
                {"Access-Control-Expose-Headers", "Bridge-Response"}}));
  // In nlohmann's braces a list becomes an object only if each element is a pair that starts with
  // a string; {1, 2} therefore stays an array.
  EXPECT_EQ(Json::parse(body(*answer)),
            Json({{"args", {{"key", "inventory-data"}, {"n", {1, 2}}}}, {"window", "main"}}));
  ASSERT_TRUE(h.store->last);
  EXPECT_EQ(h.store->last->command, "store.get");
  EXPECT_EQ(h.store->last->operation, "get");
  EXPECT_EQ(h.store->last->headers.at("x-extra"), "yes");
  EXPECT_EQ(h.store->last->headers.count("bridge-invoke-key"), 0u);  // the key stays here

  // The content type decides how the arguments reach the service: application/octet-stream hands
  // over the body as raw Bytes without parsing it as JSON.
  auto raw = Harness::request("store.set");
  raw.headers["content-type"] = "application/octet-stream";
  raw.body = {7, 8, 9};
  answer = h.call(raw);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::holds_alternative<Bytes>(h.store->last->args));
  EXPECT_EQ(std::get<Bytes>(h.store->last->args), (Bytes{7, 8, 9}));
  EXPECT_EQ(*answer->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(*answer->header("Bridge-Response"), "ok");
  EXPECT_EQ(answer->body, (Bytes{0, 1, 255}));
}

// Each answer has to find the callback of its own request, even when a later request is answered
// first. Both are answered from worker threads, so promises carry the responses back to the test.
TEST(CallHandler, CallsAnsweredInReverseOrderReachTheirOwnSinks) {
  Harness h;
  std::promise<HttpResponse> load, save;
  // "load" is answered only after "save", from another worker thread.
  h.handler->handle_request(Harness::request("store.load"), "main",
                            [&](HttpResponse r) { load.set_value(std::move(r)); });
  h.handler->handle_request(Harness::request("store.save"), "main",
                            [&](HttpResponse r) { save.set_value(std::move(r)); });
  EXPECT_EQ(body(save.get_future().get()), "\"save answered\"");
  EXPECT_EQ(body(load.get_future().get()), "\"load answered\"");
}

// Harness registers no service named "handle", yet handle.close is answered: it works on the
// runtime's own table of resources.
TEST(CallHandler, ReleasesHandlesAndRefusesUnknownOnes) {
  Harness h;
  struct Thing : Resource {};
  const auto id = h.runtime.resources().add(std::make_shared<Thing>());
  const std::string args = R"({"handle":)" + std::to_string(id) + "}";
  auto answer = h.call(Harness::request("handle.close", args));
  EXPECT_EQ(*answer->header("Bridge-Response"), "ok");
  EXPECT_EQ(body(*answer), "null");
  EXPECT_EQ(h.runtime.resources().get(id), nullptr);

  // The first case repeats the arguments that have just succeeded: a handle can be closed once,
  // and the second try gets the same kind of error as an id that is not in the table.
  struct Case {
    std::string args;
    std::string text;
  } cases[] = {
      {args, "The resource id " + std::to_string(id) + " is invalid."},
      {R"({"handle":999})", "The resource id 999 is invalid."},
      {"{}", "invalid args `handle` for command `handle.close`: command handle.close missing "
             "required key handle"},
  };
  for (const auto& c : cases) {
    answer = h.call(Harness::request("handle.close", c.args));
    EXPECT_EQ(*answer->header("Bridge-Response"), "error") << c.args;
    EXPECT_EQ(body(*answer), Json(c.text).dump()) << c.args;
  }

  // A handle the page never closed is released by the cleanup before exit.
  const auto kept = h.runtime.resources().add(std::make_shared<Thing>());
  h.runtime.pre_exit_cleanup();
  EXPECT_EQ(h.runtime.resources().get(kept), nullptr);
}

// A message brings its headers and key inside the JSON and is answered by a script that runs the
// "callback" number on success or the "error" number on failure: 21 and 25 for the calls that
// work, 24 for the refused one.
TEST(CallHandler, AnswersFallbackMessagesByScript) {
  Harness h;
  h.handler->handle_message(
      R"({"cmd":"store.get","callback":21,"error":22,"payload":{"key":"k"},)"
      R"("options":{"customProtocolIpcBlocked":true,"headers":{"X-Extra":"1"}},"invokeKey":")" +
          kKey + R"("})",
      "main", kPage);
  h.handler->handle_message(
      R"({"cmd":"process.exit","callback":23,"error":24,"payload":{},"invokeKey":")" + kKey + R"("})",
      "main", kPage);
  h.handler->handle_message(
      R"({"cmd":"store.set","callback":25,"error":26,"payload":[104,105],)"
      R"("options":{"headers":{"Content-Type":"application/octet-stream"}},"invokeKey":")" +
          kKey + R"("})",
      "main", kPage);
  // Carries a wrong key as well, but the missing `cmd` is noticed first and is answered through
  // 28.
  h.handler->handle_message(R"({"callback":27,"error":28,"invokeKey":"x"})", "main",
                            kPage);
  testing::internal::CaptureStderr();
  // Text that cannot be parsed gives no callback number to answer to, so it adds no script to the
  // list below. The capture keeps its log line out of the test's output.
  h.handler->handle_message("not json", "main", kPage);
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(h.page.scripts(),
            (std::vector<std::string>{
                R"(window.__FLIPLEDGER__.runCallback(21, {"args":{"key":"k"},"window":"main"}))",
                R"(window.__FLIPLEDGER__.runCallback(24, "Command process.exit not allowed by ACL"))",
                R"(window.__FLIPLEDGER__.runCallback(25, [0,1,255]))",
                R"(window.__FLIPLEDGER__.runCallback(28, "missing field `cmd`"))",
            }));
  // JSON has no byte type, so bytes arrive as an array of numbers; the Content-Type header in the
  // options makes the handler turn them back into Bytes.
  EXPECT_EQ(std::get<Bytes>(h.store->last->args), (Bytes{104, 105}));
}

// Arrays `levels` deep around 0: "[[[0]]]" for 3.
std::string nested(std::size_t levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

// Payload and header value are pasted in as JSON text, which is why the default header has its own
// quotes. The test can thus make a very deep message without ever building the nested value.
std::string message_with(const std::string& key, const std::string& payload,
                         const std::string& header = "\"1\"") {
  return R"({"cmd":"store.get","callback":41,"error":42,"payload":)" + payload +
         R"(,"options":{"headers":{"X-Extra":)" + header + R"(}},"invokeKey":")" + key + R"("})";
}

// Values nested tens of thousands deep used to overflow the stack in the copies and prints
// of a call, even before a wrong key was noticed. The key comes first; then the depth is
// bounded before anything else touches the payload.
TEST(CallHandler, DeeplyNestedCallsAreDroppedOrRefusedWithoutTouchingThePayload) {
  const std::string deep = nested(100000);
  const std::string refused = "nested deeper than 256 levels";
  // The last case is the tightest for a request: 256 arrays inside one object make 257 levels, one
  // above the bound of 256. As a message it has 258, since the message's own object adds a level.
  struct Case {
    const char* what;
    std::string key;
    std::string payload;
    std::string header = "\"1\"";
    std::optional<std::string> error;  // the error text the call is answered with; none: dropped
  } cases[] = {
      {"wrong key, deep payload", "A" + kKey.substr(1), "{\"v\":" + deep + "}", "\"1\"", std::nullopt},
      {"wrong key, deep header value", "A" + kKey.substr(1), "{}", deep, std::nullopt},
      {"deep payload", kKey, "{\"v\":" + deep + "}", "\"1\"", "the call's message is " + refused},
      {"deep header value", kKey, "{}", deep, "the call's message is " + refused},
      {"just beyond the bound", kKey, "{\"v\":" + nested(256) + "}", "\"1\"",
       "the call's message is " + refused},
  };
  for (const auto& c : cases) {
    // A new Harness for each case, so scripts and `last` start empty.
    Harness h;
    testing::internal::CaptureStderr();
    h.handler->handle_message(message_with(c.key, c.payload, c.header), "main", kPage);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(h.store->last) << c.what;
    if (c.error) {
      // 42 is the error number that message_with puts into the message.
      EXPECT_EQ(h.page.scripts(), std::vector<std::string>{run_callback_script(42, Json(*c.error))}) << c.what;
    } else {
      EXPECT_TRUE(h.page.scripts().empty()) << c.what;
      EXPECT_EQ(log, "flipledger: dropped a call to `store.get`: wrong call key\n") << c.what;
    }

    if (c.payload == "{}") continue;  // request headers are plain texts
    HttpRequest request = Harness::request("store.get", c.payload);
    request.headers["bridge-invoke-key"] = c.key;
    testing::internal::CaptureStderr();
    const auto answer = h.call(request);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(h.store->last) << c.what;
    // The body is too deep here as well, but a wrong key is still met with silence, so the sender
    // learns nothing about the bound.
    if (c.key != kKey) {
      EXPECT_FALSE(answer) << c.what;
    } else {
      ASSERT_TRUE(answer) << c.what;
      EXPECT_EQ(answer->status, 500) << c.what;
      EXPECT_EQ(body(*answer), "the call's body is " + refused) << c.what;
    }
  }

  // Up to the bound a value goes through whole, by either way.
  Harness h;
  const std::string deepest = "{\"v\":" + nested(254) + "}";  // 256 levels with the message around it
  h.handler->handle_message(message_with(kKey, deepest), "main", kPage);
  ASSERT_TRUE(h.store->last);
  EXPECT_EQ(payload_as_json(h.store->last->args), Json::parse(deepest));
  // A request's body has no message around it, so it has room for one more array: 255 plus the
  // object make 256 levels.
  const auto answer = h.call(Harness::request("store.get", "{\"v\":" + nested(255) + "}"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->header("Bridge-Response"), "ok");
}

TEST(CallHandler, KeepsTheMemberOrderOfAnOrderedReplyOnBothTransports) {
  Harness h;
  auto answer = h.call(Harness::request("store.entries"));
  ASSERT_TRUE(answer);
  // The response body carries U+2028 as it is, which JSON permits.
  EXPECT_EQ(body(*answer), "{\"z\":1,\"a\":\"\u2028\"}");
  h.handler->handle_message(
      R"({"cmd":"store.entries","callback":31,"error":32,"payload":{},"invokeKey":")" + kKey + R"("})",
      "main", kPage);
  EXPECT_EQ(h.page.scripts(), (std::vector<std::string>{
                                  R"(window.__FLIPLEDGER__.runCallback(31, {"z":1,"a":"\u2028"}))"}));
}

TEST(PageScripts, EmbedJsonSafelyInScript) {
  EXPECT_EQ(emit_event_script("store://change", {{"text", "a\u2028b\u2029c</script>"}}),
            R"(window.__FLIPLEDGER__.emitEvent("store://change", {"text":"a\u2028b\u2029c</script>"}))");
  // The byte FF is not valid UTF-8, and nlohmann's dump() throws on it by default. js_value puts
  // U+FFFD, the bytes EF BF BD, in its place, so one bad byte does not lose the whole message.
  EXPECT_EQ(js_value(Json(std::string("bad \xFF byte"))), "\"bad \xEF\xBF\xBD byte\"");
}

}  // namespace
}  // namespace flipledger::bridge
