// The order of store calls as the bridge makes them: each call is handed over without waiting
// for the one before, as the page sends them. A read sees every write sent before it, whether
// it is answered where it arrives or queued behind the writes.

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "store_service.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

using bridge::Json;
using bridge::Reply;

// One call's answer and the thread that gave it.
struct Answer {
  Reply reply;
  std::thread::id thread;
};

class StoreCallOrderTest : public ::testing::Test {
 protected:
  explicit StoreCallOrderTest(Store::BeforeWrite before_write = {})
      : service_([this] { return std::optional(folder_ / "data"); }, std::move(before_write)) {
    service_.setup(host_);
  }

  // Hands the call over and returns at once; the answer comes through the future.
  std::future<Answer> send(const std::string& operation, Json args) {
    bridge::Invocation call;
    call.command = "store." + operation;
    call.operation = operation;
    call.args = Json::parse(args.dump());
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(service_.handle(std::move(call), [promise](Reply reply) {
      promise->set_value({std::move(reply), std::this_thread::get_id()});
    }));
    return answer;
  }

  static Json value_of(std::future<Answer>& answer) {
    Answer a = answer.get();
    EXPECT_TRUE(a.reply.ok) << std::get<Json>(a.reply.body);
    return std::get<Json>(a.reply.body);
  }

  std::uint32_t load(Json options) {
    auto answer = send("load", {{"fileName", "inventory.json"}, {"options", options}});
    return value_of(answer).get<std::uint32_t>();
  }

  testing::TempFolder folder_;
  testing::FakeHost host_;
  StoreService service_;
};

TEST_F(StoreCallOrderTest, AReadSentRightBehindAWriteSeesIt) {
  const auto h = load({{"autosaveMs", false}});
  for (int i = 0; i < 300; ++i) {
    // A value large enough that a read of it is never made on the calling thread, and a small one.
    const Json value = i % 2 ? Json(i) : Json{{"i", i}, {"pad", std::string(20000, 'x')}};
    auto set = send("set", {{"handle", h}, {"key", "k"}, {"value", value}});
    auto get = send("get", {{"handle", h}, {"key", "k"}});
    auto fresh = send("set", {{"handle", h}, {"key", "new" + std::to_string(i)}, {"value", i}});
    auto has = send("has", {{"handle", h}, {"key", "new" + std::to_string(i)}});
    auto keys = send("keys", {{"handle", h}});
    auto length = send("length", {{"handle", h}});
    auto removed = send("delete", {{"handle", h}, {"key", "new" + std::to_string(i)}});
    auto has_after = send("has", {{"handle", h}, {"key", "new" + std::to_string(i)}});
    auto length_after = send("length", {{"handle", h}});

    EXPECT_EQ(value_of(set), nullptr);
    ASSERT_EQ(value_of(get), Json::array({value, true})) << "call " << i;
    EXPECT_EQ(value_of(fresh), nullptr);
    ASSERT_EQ(value_of(has), true) << "call " << i;
    ASSERT_EQ(value_of(keys), Json::array({"k", "new" + std::to_string(i)})) << "call " << i;
    ASSERT_EQ(value_of(length), 2) << "call " << i;
    EXPECT_EQ(value_of(removed), true);
    ASSERT_EQ(value_of(has_after), false) << "call " << i;
    ASSERT_EQ(value_of(length_after), 1) << "call " << i;
  }
}

TEST_F(StoreCallOrderTest, ASmallReadWithNothingQueuedIsAnsweredWhereItArrives) {
  const auto h = load({{"autosaveMs", false}});
  auto set = send("set", {{"handle", h}, {"key", "small"}, {"value", {{"a", 1}}}});
  auto large = send("set", {{"handle", h}, {"key", "large"}, {"value", std::string(100000, 'x')}});
  value_of(set);
  value_of(large);

  const auto here = std::this_thread::get_id();
  for (const char* operation : {"get", "has"}) {
    auto read = send(operation, {{"handle", h}, {"key", "small"}});
    ASSERT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::ready) << operation;
    EXPECT_EQ(read.get().thread, here) << operation;
  }
  for (const char* operation : {"keys", "length"}) {
    auto read = send(operation, {{"handle", h}});
    ASSERT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::ready) << operation;
    EXPECT_EQ(read.get().thread, here) << operation;
  }
  // A large answer is made on a worker, and errors of a read are the same either way.
  auto read = send("get", {{"handle", h}, {"key", "large"}});
  Answer answer = read.get();
  EXPECT_NE(answer.thread, here);
  EXPECT_EQ(std::get<Json>(answer.reply.body), Json::array({std::string(100000, 'x'), true}));
  auto unknown = send("get", {{"handle", h + 100}, {"key", "small"}});
  EXPECT_EQ(std::get<Json>(unknown.get().reply.body),
            "The resource id " + std::to_string(h + 100) + " is invalid.");
  auto no_key = send("has", {{"handle", h}});
  EXPECT_EQ(std::get<Json>(no_key.get().reply.body),
            "invalid args `key` for command `store.has`: command store.has missing required key key");
}

// An autosave holds the entries for its whole file write. A read that comes meanwhile does not
// wait for it where it arrives: it is queued, and answered once the write is done.
// Promises rather than std::latch: the MinGW standard library's latch can miss its count-down
// and sleep for ever (it waits on a condition variable that the count-down does not lock).
class StoreCallOrderWhileWritingTest : public StoreCallOrderTest {
 protected:
  StoreCallOrderWhileWritingTest()
      : StoreCallOrderTest([this](const std::filesystem::path&) {
          if (writing_) return;
          writing_ = true;
          entered_.set_value();
          release_.get_future().wait();
        }) {}

  bool writing_ = false;  // only ever touched with the entries lock held
  std::promise<void> entered_;
  std::promise<void> release_;
};

TEST_F(StoreCallOrderWhileWritingTest, AReadDuringAWriteIsQueuedAndNeverWaitsWhereItArrives) {
  const auto h = load({{"autosaveMs", 1}});
  auto set = send("set", {{"handle", h}, {"key", "k"}, {"value", 7}});
  value_of(set);
  entered_.get_future().wait();  // the autosave's write has begun and holds the entries

  auto read = send("get", {{"handle", h}, {"key", "k"}});
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release_.set_value();
  Answer answer = read.get();
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  EXPECT_EQ(std::get<Json>(answer.reply.body), Json::array({7, true}));
}

}  // namespace
}  // namespace flipledger::store
