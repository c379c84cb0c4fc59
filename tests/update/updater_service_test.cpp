/*
 * Runs an UpdaterService against an HTTP server on the loopback interface and checks how it
 * answers calls, mainly "check". The fixture serves a manifest, builds a service that runs as
 * version 1.0.1 and hands it a FakeHost through setup() before the first call. A check fetches the
 * manifest, stores a pending update in the host's resource table and answers with its handle,
 * which the tests use to look the update up again. Other tests cover bad arguments, unknown
 * operations, closing while a check waits, and the exact text of the reply.
 */
#include "updater_service.h"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "bridge/resource_table.h"
#include "loopback_server.h"
#include "pending_update.h"
#include "updater_operations.h"

namespace flipledger::update {
namespace {

using bridge::Json;
using bridge::Reply;
using testing::LoopbackServer;
using testing::Route;

// A host with just enough behind it for checks: events are dropped, and asking for a channel is an
// error, so an operation that needs one cannot succeed here.
class FakeHost : public bridge::HostContext {
 public:
  bridge::ResourceTable& resources() override { return table; }
  asio::any_io_executor executor() override { return pool.get_executor(); }
  asio::any_io_executor network_executor() override { return network_pool.get_executor(); }
  // Runs the task at once on the calling thread. The test's own thread blocks while it waits for a
  // reply, so a task queued for it would not get its turn.
  void post_to_main(std::function<void()> task) override { task(); }
  void emit(const std::string&, const Json&) override {}
  Result<std::shared_ptr<bridge::Channel>> channel(const Json&) override {
    return Error{"no channels here"};
  }
  // Clearing the table makes every handle given out so far stop resolving; the count tells a test
  // how often this ran.
  void pre_exit_cleanup() override {
    ++cleanups;
    table.clear();
  }

  bridge::ResourceTable table;
  // Both pools are declared after the table, so they are destroyed first: their destructors stop
  // and join the workers before the table goes away.
  asio::thread_pool pool{2};
  asio::thread_pool network_pool{2};
  std::atomic<int> cleanups{0};
};

// The leading "v", the fractional seconds with an offset and the unknown member "extra" are there
// on purpose: the reply must give the version as 1.0.2, the date unchanged and the whole manifest
// in rawJson.
const char* kManifest = R"({"version": "v1.0.2", "notes": "Faster lists",
  "pub_date": "2024-05-01T12:30:00.250+02:00", "extra": [1, 2],
  "platforms": {"windows-x86_64-nsis": {"url": "https://dl.example/setup.exe", "signature": "SIG"}}})";

class UpdaterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("/latest.json", Route{.headers = {{"Content-Type", "application/json"}}, .body = kManifest});
    Json settings = {{"endpoints", {server.url("/latest.json")}},
                     {"dangerousInsecureTransportProtocol", true},
                     {"pubkey", "KEY"},
                     {"windows", {{"installMode", "quiet"}}}};
    service = std::make_unique<UpdaterService>(UpdaterConfig::from_json(settings).value(),
                                               std::vector<std::string>{"/opt/flipledger", "--x"},
                                               windows_identity(), SemVer::parse("1.0.1").value());
    service->setup(host);
  }

  // Calls the operation and waits for its answer.
  Reply call(const std::string& operation, Json args) {
    // The callback refers to this local promise, which lasts because get() below blocks until the
    // answer is set. That wait has no time limit, so the operation must be one the service knows
    // and answers.
    std::promise<Reply> answer;
    auto reply = answer.get_future();
    const bool known = service->handle(
        bridge::Invocation{"updater." + operation, operation, std::move(args), {}, "main"},
        [&answer](Reply r) { answer.set_value(std::move(r)); });
    EXPECT_TRUE(known);
    return reply.get();
  }

  // The service is declared last so that it is destroyed first, while the host and the server
  // still exist.
  LoopbackServer server;
  FakeHost host;
  std::unique_ptr<UpdaterService> service;
};

TEST_F(UpdaterServiceTest, CheckRegistersThePendingUpdateAndAnswersWithIt) {
  const Reply reply = call("check", {{"headers", Json::array({Json::array({"X-Token", "abc"})})}, {"timeout", 5000u}});
  ASSERT_TRUE(reply.ok) << std::get<Json>(reply.body).dump();
  const Json& body = std::get<Json>(reply.body);
  ASSERT_TRUE(body.contains("handle"));
  EXPECT_EQ(body["currentVersion"], "1.0.1");
  EXPECT_EQ(body["version"], "1.0.2");
  EXPECT_EQ(body["date"], "2024-05-01T12:30:00.250+02:00");
  EXPECT_EQ(body["body"], "Faster lists");
  EXPECT_EQ(body["rawJson"], Json::parse(kManifest));
  // The six are handle and the five members compared above; the count catches any extra one.
  EXPECT_EQ(body.size(), 6u);
  // The page gets the manifest's members in the order the server sent them.
  ASSERT_TRUE(reply.json_text);
  // Compared as text, since order is what matters here. The first expectation takes the order from
  // ordered_json, the second spells it out; its four closing braces end the platform entry,
  // platforms, the manifest and the reply.
  EXPECT_TRUE(reply.json_text->ends_with(R"(,"rawJson":)" + nlohmann::ordered_json::parse(kManifest).dump() + "}"))
      << *reply.json_text;
  EXPECT_TRUE(reply.json_text->ends_with(R"({"version":"v1.0.2","notes":"Faster lists",)"
                                         R"("pub_date":"2024-05-01T12:30:00.250+02:00","extra":[1,2],)"
                                         R"("platforms":{"windows-x86_64-nsis":)"
                                         R"({"url":"https://dl.example/setup.exe","signature":"SIG"}}}})"))
      << *reply.json_text;
  EXPECT_EQ(server.requests().back().header("x-token"), "abc");

  auto pending = host.table.get_as<PendingUpdate>(body["handle"].get<std::uint32_t>());
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->download_url, "https://dl.example/setup.exe");
  EXPECT_EQ(pending->signature, "SIG");
  EXPECT_EQ(pending->version, "1.0.2");
  EXPECT_EQ(pending->current_version, "1.0.1");
  EXPECT_EQ(pending->product_name, "Flipledger");
  EXPECT_EQ(pending->headers, (HttpHeaders{{"X-Token", "abc"}}));  // no Accept added
  EXPECT_FALSE(pending->proxy);
  EXPECT_EQ(pending->config.pubkey, "KEY");
  ASSERT_TRUE(pending->config.windows);
  EXPECT_EQ(pending->config.windows->install_mode, InstallMode::quiet);
  EXPECT_EQ(pending->process_args, (std::vector<std::string>{"/opt/flipledger", "--x"}));
  // The clean-up stored with the update leads back to the host: the count goes from 0 to 1 and the
  // handle no longer resolves.
  pending->pre_exit_cleanup();
  EXPECT_EQ(host.cleanups, 1);
  EXPECT_FALSE(host.table.get(body["handle"].get<std::uint32_t>()));
}

TEST_F(UpdaterServiceTest, EachCheckThatFindsAnUpdateHasItsOwnHandle) {
  // Both checks are sent before either answer is read, so they may overlap, and the same manifest
  // must still give two table entries.
  std::promise<Reply> a, b;
  auto fa = a.get_future(), fb = b.get_future();
  service->handle({"updater.check", "check", Json::object(), {}, "main"}, [&a](Reply r) { a.set_value(r); });
  service->handle({"updater.check", "check", Json::object(), {}, "main"}, [&b](Reply r) { b.set_value(r); });
  const Json first = std::get<Json>(fa.get().body), second = std::get<Json>(fb.get().body);
  EXPECT_NE(first["handle"], second["handle"]);
}

TEST_F(UpdaterServiceTest, AnswersNullErrorsAndBadArguments) {
  // The given target replaces the platform the service would look for, and the manifest lists only
  // a Windows one.
  EXPECT_EQ(std::get<Json>(call("check", {{"target", "linux"}}).body),
            "the platform `linux` was not found in the response `platforms` object");

  // The offered version equals the running 1.0.1, so there is no update: a successful null, not an
  // error. This manifest stays in place for the cases below, so their errors can only come from
  // the arguments.
  server.route("/latest.json", Route{.body = R"({"version": "1.0.1", "url": "https://x.example/", "signature": "S"})"});
  const Reply none = call("check", Json::object());
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(std::get<Json>(none.body), nullptr);

  // The first three have a wrong type or shape and the error names the argument. The last is a
  // proper pair, but a space is not allowed in a header name.
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {{{"timeout", "soon"}},
       "invalid args `timeout` for command `updater.check`: invalid type: string \"soon\", expected u64"},
      {{{"headers", Json::array({Json::array({"X-Only-Name"})})}},
       "invalid args `headers` for command `updater.check`: invalid length 1, expected a [name, value] pair"},
      {{{"allowDowngrades", 1}},
       "invalid args `allowDowngrades` for command `updater.check`: invalid type: integer `1`, expected a boolean"},
      {{{"headers", Json::array({Json::array({"Bad Name", "x"})})}}, "invalid HTTP header name"},
  };
  for (const auto& c : cases) {
    const Reply r = call("check", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(std::get<Json>(r.body), c.error);
  }
}

TEST(UpdaterServiceExit, ACheckWaitingForTheServerEndsWhenTheWindowCloses) {
  testing::SilentLoopbackServer server;
  Json settings = {{"endpoints", {server.url("/latest.json")}},
                   {"dangerousInsecureTransportProtocol", true},
                   {"pubkey", "KEY"}};
  UpdaterService service(UpdaterConfig::from_json(settings).value(), {"/opt/flipledger"});
  FakeHost host;
  service.setup(host);

  std::promise<Reply> answer;
  auto reply = answer.get_future();
  service.handle({"updater.check", "check", Json::object(), {}, "main"},
                 [&answer](Reply r) { answer.set_value(std::move(r)); });
  // Shows that the check is still pending, so that the error below comes from on_exit() and not
  // from an earlier failure.
  ASSERT_EQ(reply.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the check should still be waiting for the server";
  service.on_exit();

  const Reply r = reply.get();
  EXPECT_FALSE(r.ok);
  // rfind with position 0 gives 0 only when the message starts with this text; whatever follows it
  // is left open.
  EXPECT_EQ(std::get<Json>(r.body).get<std::string>().rfind("Operation was aborted by an application callback", 0), 0u)
      << std::get<Json>(r.body);
}

TEST_F(UpdaterServiceTest, LeavesUnknownOperationsToTheHost) {
  // Names must match whole and in case: "checkNow" merely begins with a known one. For these,
  // handle() returns false and must not call the callback.
  for (const char* operation : {"nope", "checkNow", "Install"}) {
    EXPECT_FALSE(service->handle({std::string("updater.") + operation, operation, Json::object(), {}, "main"},
                                 [](Reply) { ADD_FAILURE() << "no answer expected"; }))
        << operation;
  }
  EXPECT_EQ(service->name(), "updater");
}

TEST(CheckReply, KeepsItsMemberOrderAndNulls) {
  // The manifest has no notes or pub_date, so body and date must appear as null instead of being
  // left out.
  UpdateFound found{UpdateManifest::from_json(nlohmann::ordered_json::parse(
                        R"({"version": "1.0.2", "url": "https://x.example/", "signature": "S"})"))
                        .value(),
                    {"https://x.example/", "S"}};
  EXPECT_EQ(check_reply(7, SemVer::parse("1.0.1").value(), found).dump(),
            R"({"handle":7,"currentVersion":"1.0.1","version":"1.0.2","date":null,"body":null,)"
            R"("rawJson":{"version":"1.0.2","url":"https://x.example/","signature":"S"}})");
}

}  // namespace
}  // namespace flipledger::update
