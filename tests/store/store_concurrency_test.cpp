// Several threads using one store, and several pages opening one path, at the same time.

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "fake_host.h"
#include "store.h"
#include "store_file_reader.h"
#include "store_service.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

using bridge::Json;
using testing::TempFolder;

// Each thread is the only writer of its own key and reads the next thread's, so every entry has a
// reader racing its writer. Torn reads and failed saves are counted in atomics and judged after
// the join.
TEST(StoreConcurrency, SetsGetsAndSavesFromSeveralThreads) {
  TempFolder folder;
  const auto path = folder / "inventory.json";
  asio::thread_pool pool(2);
  {
    // A short delay keeps the autosave timer busy alongside the explicit saves.
    auto store = Store::open(path, std::chrono::milliseconds(1), pool.get_executor());
    constexpr int kThreads = 4, kRounds = 150;
    std::atomic<int> torn{0}, failed_saves{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        const std::string mine = "k" + std::to_string(t);
        // The last thread wraps round: of four, thread 3 reads k0.
        const std::string theirs = "k" + std::to_string((t + 1) % kThreads);
        for (int i = 0; i < kRounds; ++i) {
          EXPECT_TRUE(store->set(mine, {{"n", i}, {"twice", 2 * i}, {"by", mine}}));
          const auto [value, exists] = store->get(theirs);
          // One set stores n and twice together, so a pair that disagrees, such as n 7 beside
          // twice 12, would be a mix of two rounds. The neighbour may not have set its key yet,
          // hence the look at exists first.
          if (exists && value["twice"] != 2 * value["n"].get<int>()) ++torn;
          if (i % 25 == 0 && !store->save().ok()) ++failed_saves;
          if (i % 50 == 0) (void)store->entries();
        }
      });
    for (auto& thread : threads) thread.join();
    // The last explicit save inside the threads comes at round 125, so only this one, made after
    // they have all ended, is sure to hold round 149 of each key.
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed_saves, 0);

    const auto content = read_store_file(path);
    ASSERT_EQ(content.status, StoreFileContent::Status::ok) << content.error;
    ASSERT_EQ(content.entries.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [key, value] : content.entries.items()) EXPECT_EQ(value["n"], kRounds - 1) << key;
  }
  pool.join();
}

TEST(StoreConcurrency, LoadsOfOnePathAtTheSameTimeGiveOneHandle) {
  TempFolder folder;
  testing::FakeHost host;
  StoreService service([&] { return std::optional(folder.path()); });
  service.setup(host);
  std::vector<std::uint32_t> handles(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < handles.size(); ++i)
    threads.emplace_back([&, i] {
      const auto reply = testing::call(service, "load", {{"fileName", "inventory.json"}});
      // Each thread writes its own element of a vector sized beforehand, so the handles need no
      // lock.
      handles[i] = testing::json_of(reply).get<std::uint32_t>();
      testing::call(service, "set", {{"handle", handles[i]}, {"key", "k" + std::to_string(i)},
                                     {"value", static_cast<int>(i)}});
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::uint32_t>(handles.begin(), handles.end()).size(), 1u);
  // Had the loads made separate stores, the keys k0 to k5 would be spread over them and this
  // handle would count fewer than 6.
  EXPECT_EQ(testing::json_of(testing::call(service, "length", {{"handle", handles[0]}})), 6);
  service.on_exit();
}

}  // namespace
}  // namespace flipledger::store
