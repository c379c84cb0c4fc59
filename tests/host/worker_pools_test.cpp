// The host's worker threads: a call's task always answers, and waiting on the network never
// holds up the other services.

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/call_task.h"
#include "bridge/host_runtime.h"
#include "fake_page_link.h"
#include "loopback_server.h"
#include "wine.h"
#include "store_service.h"
#include "temp_folder.h"
#include "updater_service.h"

namespace flipledger {
namespace {

using bridge::Json;
using bridge::Reply;

// Every answer a call got, in order.
struct Answers {
  std::mutex mutex;
  std::vector<Reply> replies;
  std::promise<void> first;

  // The callback keeps a pointer to this object, so the object must outlive the call. The promise
  // can be set only once, hence the size test; a second answer is still kept in replies, where a
  // test can see it.
  bridge::Respond respond() {
    return [this](Reply reply) {
      std::lock_guard lock(mutex);
      replies.push_back(std::move(reply));
      if (replies.size() == 1) first.set_value();
    };
  }
};

// Whatever a task throws becomes an error answer: the what() text for standard exceptions, a fixed
// text for the rest, such as the int 42. The call is not left waiting.
TEST(CallTask, AnExceptionLeavingATaskAnswersTheCallWithItsText) {
  bridge::FakePageLink page;
  bridge::HostRuntime runtime(page);
  struct Case {
    const char* name;
    bridge::CallTask task;
    std::string error;
  } cases[] = {
      {"a standard exception", [](const bridge::Respond&) { throw std::runtime_error("disk on fire"); },
       "disk on fire"},
      {"out of memory", [](const bridge::Respond&) { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"anything else", [](const bridge::Respond&) { throw 42; },
       "the task ended with an unknown exception"},
  };
  ::testing::internal::CaptureStderr();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    bridge::post_call_task(runtime.executor(), answers.respond(), c.task);
    answers.first.get_future().get();
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.replies.size(), 1u);
    EXPECT_FALSE(answers.replies[0].ok);
    EXPECT_EQ(std::get<Json>(answers.replies[0].body), c.error);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("flipledger: a call's task failed: disk on fire\n"), std::string::npos) << log;

  // A task that answered before it threw keeps its answer, and the worker lives on.
  Answers answered;
  ::testing::internal::CaptureStderr();
  bridge::post_call_task(runtime.executor(), answered.respond(), [](const bridge::Respond& respond) {
    respond(Reply::value("done"));
    throw std::runtime_error("after the answer");
  });
  // A further task shows that the pool still takes work after the exception.
  std::promise<void> next;
  bridge::post_call_task(runtime.executor(), [](Reply) {}, [&next](const bridge::Respond&) { next.set_value(); });
  next.get_future().get();
  // replies is read below without the lock, so the workers have to be finished first.
  runtime.stop_workers();
  (void)::testing::internal::GetCapturedStderr();
  // Exactly one answer: the exception after it must not add an error to a call that is already
  // settled.
  ASSERT_EQ(answered.replies.size(), 1u);
  EXPECT_TRUE(answered.replies[0].ok);
  EXPECT_EQ(std::get<Json>(answered.replies[0].body), "done");
}

TEST(WorkerPools, AStoreCallIsAnsweredWhileUpdateChecksWaitForAServerThatNeverAnswers) {
#ifdef _WIN32
  if (flipledger::testing::running_under_wine())
    GTEST_SKIP() << "the checks end only when their requests are closed from another thread, which "
                    "Wine's WinHTTP does not carry out (Windows does)";
#endif
  flipledger::testing::SilentLoopbackServer server;
  store::testing::TempFolder folder;
  bridge::FakePageLink page;
  bridge::HostRuntime runtime(page);
  store::StoreService store([&folder] { return std::optional(folder.path()); });
  update::UpdaterService updater(
      update::UpdaterConfig::from_json({{"endpoints", {server.url("/latest.json")}},
                                        {"dangerousInsecureTransportProtocol", true},
                                        {"pubkey", "KEY"}})
          .value(),
      {"/opt/flipledger"});
  store.setup(runtime);
  updater.setup(runtime);

  // More checks than there are workers for the other services, none with a time limit.
  std::mutex mutex;
  std::vector<std::string> order;
  // One more than the larger of two and the hardware threads: 8 threads give 9 checks, and an
  // unknown count of 0 gives 3. If checks and store calls shared that many workers, every worker
  // would be stuck on a check.
  const unsigned checks = std::max(2u, std::thread::hardware_concurrency()) + 1;
  std::vector<std::future<Reply>> check_replies;
  for (unsigned i = 0; i < checks; ++i) {
    // A promise cannot be copied, so the callback holds it through a shared pointer, which also
    // keeps it alive until the answer comes.
    auto answer = std::make_shared<std::promise<Reply>>();
    check_replies.push_back(answer->get_future());
    updater.handle({"updater.check", "check", Json::object(), {}, "main"}, [&, answer](Reply r) {
      std::lock_guard lock(mutex);
      order.push_back("check");
      answer->set_value(std::move(r));
    });
  }
  std::promise<Reply> loaded;
  // Handed in after all the checks, so in a shared queue it would stand behind them.
  store.handle({"store.load", "load", Json{{"fileName", "inventory.json"}}, {}, "main"}, [&](Reply r) {
    std::lock_guard lock(mutex);
    order.push_back("store");
    loaded.set_value(std::move(r));
  });

  // The bound only keeps a broken build from hanging: the checks cannot end before on_exit.
  auto store_reply = loaded.get_future();
  ASSERT_EQ(store_reply.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "store.load waited behind the update checks";
  EXPECT_TRUE(store_reply.get().ok);

  // Must come before the get() calls below: the checks have no time limit and would block them for
  // good.
  updater.on_exit();  // the window closes: the checks end
  for (auto& reply : check_replies) EXPECT_FALSE(reply.get().ok);
  // get() can return while the last callback still holds the mutex; locking here waits until that
  // callback has let go of it.
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), checks + 1);
  // order is filled as the answers arrive, so the store being first proves that it did not wait
  // for any check.
  EXPECT_EQ(order.front(), "store");
}

}  // namespace
}  // namespace flipledger
