/*
 * Checks the numbered streams of messages that the host sends to a callback of the page. A small
 * message travels inside the runCallback script; a large one is kept by the runtime, and the
 * script carries only its index and a fetchId under which it can be taken once. The tests open a
 * channel from a "__CHANNEL__:ID" text, send through it and read the scripts that FakePageLink
 * collected, fetching kept messages through CallHandler or straight from the runtime. The last
 * test covers the runtime's workers and its events.
 */
#include "bridge/channels.h"

#include <future>
#include <set>
#include <thread>

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "bridge/origins.h"
#include "bridge/call_handler.h"
#include "bridge/host_runtime.h"
#include "fake_page_link.h"

namespace flipledger::bridge {
namespace {

// The origins of the build under test: they differ between the systems.
const std::string kPage(bridge::kPageOrigin);
const std::string kCall(bridge::kCallOrigin);

// The data argument of a runCallback script for callback 7.
Json data_of(const std::string& script) {
  const std::string prefix = "window.__FLIPLEDGER__.runCallback(7, ";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
  // void.
  EXPECT_TRUE(script.starts_with(prefix)) << script;
  EXPECT_TRUE(script.ends_with(")")) << script;
  // Cuts off the prefix and the closing parenthesis, which leaves the JSON argument.
  return Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
}

TEST(Channels, NumbersMessagesAndSplitsThemBySize) {
  FakePageLink page;
  HostRuntime runtime(page);
  auto channel = runtime.channel("__CHANNEL__:7");
  ASSERT_TRUE(channel);

  // A JSON string of n bytes of text dumps to n + 2 bytes.
  const Json small_json = std::string(8189, 'a');  // 8,191 bytes: by script
  const Json large_json = std::string(8190, 'a');  // 8,192 bytes: kept
  (*channel)->send(small_json);
  (*channel)->send(large_json);
  (*channel)->send(Bytes(1023, 1));  // by script
  (*channel)->send(Bytes(1024, 2));  // kept
  (*channel)->send(Json{{"event", "Finished"}});
  (*channel)->finish();

  const auto scripts = page.scripts();
  // Five messages and the end mark of finish().
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_EQ(data_of(scripts[0]), Json({{"message", small_json}, {"index", 0}}));
  const Json kept_json = data_of(scripts[1]);
  // A kept message uses up an index like any other, so the page can put it in its place although
  // its content arrives later.
  EXPECT_EQ(kept_json.at("index"), 1);
  EXPECT_FALSE(kept_json.contains("message"));
  const Json bytes_msg = data_of(scripts[2]);
  EXPECT_EQ(bytes_msg.at("index"), 2);
  // Bytes sent by script become a JSON array with one number for each byte.
  EXPECT_EQ(bytes_msg.at("message").size(), 1023u);
  const Json kept_bytes = data_of(scripts[3]);
  EXPECT_EQ(kept_bytes.at("index"), 3);
  EXPECT_NE(kept_bytes.at("fetchId"), kept_json.at("fetchId"));
  EXPECT_EQ(data_of(scripts[4]), Json({{"message", {{"event", "Finished"}}}, {"index", 4}}));
  // The end mark is numbered too: index 5 tells the page that messages 0 to 4 come before it.
  EXPECT_EQ(data_of(scripts[5]), Json({{"end", true}, {"index", 5}}));

  // The page fetches the kept messages once each through the internal operation.
  const std::string key = "0123456789abcdefghij";
  const PermissionList permissions(resolved_permissions());
  ServiceRegistry services;
  // Has to share the runtime with the channel, which holds the kept messages. The registry is
  // empty, so __channel_fetch is answered without any service.
  CallHandler handler(key, permissions, services, runtime, page);
  // The id travels in a header, not in the body. The answer is given before handle_request
  // returns, so a local variable can take it.
  const auto fetch = [&](const std::string& id) {
    HttpRequest r{"POST", kCall + "/__channel_fetch", {}, {'{', '}'}};
    r.headers = {{"bridge-callback", "1"}, {"bridge-error", "2"}, {"bridge-invoke-key", key},
                 {"origin", kPage}, {"content-type", "application/json"},
                 {"bridge-channel-id", id}};
    HttpResponse answer;
    handler.handle_request(r, "main", [&](HttpResponse resp) { answer = std::move(resp); });
    return answer;
  };
  auto first = fetch(kept_json.at("fetchId").dump());
  EXPECT_EQ(*first.header("Bridge-Response"), "ok");
  EXPECT_EQ(Json::parse(first.body), large_json);
  auto second = fetch(kept_bytes.at("fetchId").dump());
  EXPECT_EQ(*second.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(second.body, Bytes(1024, 2));
  // The first fetch took the message out, so the same id now gets an error.
  auto again = fetch(kept_json.at("fetchId").dump());
  EXPECT_EQ(*again.header("Bridge-Response"), "error");
  EXPECT_EQ(Json::parse(again.body),
            "no channel message is kept under " + kept_json.at("fetchId").dump());
}

TEST(Channels, OrderedMessagesKeepTheirMemberOrderByScriptAndWhenKept) {
  FakePageLink page;
  HostRuntime runtime(page);
  auto channel = runtime.channel("__CHANNEL__:7");
  ASSERT_TRUE(channel);
  // Sorted by name, "data" would come before "event", so this order shows whether the members were
  // rearranged.
  nlohmann::ordered_json small = {{"event", "Started"}, {"data", {{"contentLength", 5}}}};
  // 8,200 letters alone exceed the 8,192 bytes from which JSON is kept.
  nlohmann::ordered_json large = {{"zeta", std::string(8200, 'z')}, {"alpha", 1}};
  (*channel)->send_ordered(small);
  (*channel)->send_ordered(large);

  const auto scripts = page.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  // Compared as text: data_of parses into plain Json, which sorts the members and would hide a
  // lost order.
  EXPECT_EQ(scripts[0], R"(window.__FLIPLEDGER__.runCallback(7, {"index":0,"message":)"
                        R"({"event":"Started","data":{"contentLength":5}}}))");
  const Json kept = data_of(scripts[1]);
  EXPECT_EQ(kept.at("index"), 1);
  auto message = runtime.kept_messages().take(kept.at("fetchId").get<std::uint64_t>());
  ASSERT_TRUE(message);
  ASSERT_TRUE(message->json_text);
  // The message is kept as its dumped text, not as a value, so the order of its members survives
  // until it is fetched.
  EXPECT_EQ(*message->json_text, large.dump());
  EXPECT_EQ(reply_response(*message).body, Bytes(message->json_text->begin(), message->json_text->end()));
}

// A channel reference needs both the prefix and a number after it. A string of the wrong form is
// called an invalid value, a JSON number an invalid type.
TEST(Channels, RejectsArgumentsThatNameNoChannel) {
  FakePageLink page;
  HostRuntime runtime(page);
  struct Case {
    Json argument;
    std::string text;
  } cases[] = {
      {"__CHANNEL__:x", "invalid value: string \"__CHANNEL__:x\", expected a channel reference `__CHANNEL__:ID`"},
      {"__CHANNEL__:", "invalid value: string \"__CHANNEL__:\", expected a channel reference `__CHANNEL__:ID`"},
      {"7", "invalid value: string \"7\", expected a channel reference `__CHANNEL__:ID`"},
      {7, "invalid type: integer `7`, expected a channel reference `__CHANNEL__:ID`"},
  };
  for (const auto& c : cases) {
    auto r = runtime.channel(c.argument);
    ASSERT_FALSE(r) << c.argument;
    EXPECT_EQ(r.error().text, c.text);
  }
}

// Taking the next index must be atomic, or two workers sending at once could use the same one.
TEST(Channels, IndexesStayUniqueWhenWorkersSendAtOnce) {
  FakePageLink page;
  HostRuntime runtime(page);
  auto channel = runtime.channel("__CHANNEL__:7");
  ASSERT_TRUE(channel);
  constexpr int kPerWorker = 200;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < kPerWorker; ++i) (*channel)->send(Json(i));
    });
  // All workers have to finish before the scripts are read, or some of the messages could be
  // missing.
  for (auto& t : workers) t.join();
  std::set<int> indexes;
  for (const auto& s : page.scripts()) indexes.insert(data_of(s).at("index").get<int>());
  // The set drops duplicates, so 800 entries for 4 times 200 messages mean that no index was used
  // twice. With 799 as the highest, counting from 0, there is no gap either.
  EXPECT_EQ(indexes.size(), 4u * kPerWorker);
  EXPECT_EQ(*indexes.rbegin(), 4 * kPerWorker - 1);
}

TEST(HostRuntime, StartsItsWorkersOnFirstUseAndEmitsEvents) {
  FakePageLink page;
  HostRuntime runtime(page);
  std::promise<std::thread::id> ran;
  asio::post(runtime.executor(), [&] { ran.set_value(std::this_thread::get_id()); });
  // get() waits until the task has run; a different thread id shows that it ran on a worker and
  // not inside post().
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  runtime.emit("store://change", {{"key", "k"}});
  EXPECT_EQ(page.scripts(), std::vector<std::string>{
                                R"(window.__FLIPLEDGER__.emitEvent("store://change", {"key":"k"}))"});
}

}  // namespace
}  // namespace flipledger::bridge
