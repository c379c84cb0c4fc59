/*
 * Checks that a ResourceTable shares ownership of the objects put into it, gives each a number of
 * its own, and finds them again by number and type. Tracked objects add to a counter when
 * destroyed, so a test can tell an entry being removed from its object being destroyed. The
 * threaded test adds and closes from several threads at once.
 */
#include "bridge/resource_table.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace flipledger::bridge {
namespace {

// Counts its own destruction, so a test can see when the table lets go.
struct Tracked : Resource {
  explicit Tracked(std::atomic<int>& released) : released_(released) {}
  ~Tracked() override { ++released_; }
  std::atomic<int>& released_;
};

struct Other : Resource {};

TEST(ResourceTable, HandsOutDistinctNumbersAndFindsObjectsByType) {
  std::atomic<int> released{0};  // outlives the table, whose objects count into it
  ResourceTable table;
  const auto a = table.add(std::make_shared<Tracked>(released));
  const auto b = table.add(std::make_shared<Other>());
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(table.get_as<Tracked>(a), nullptr);
  EXPECT_EQ(table.get_as<Tracked>(b), nullptr);  // wrong kind of object
  EXPECT_EQ(table.get(b + 100), nullptr);
}

TEST(ResourceTable, CloseReleasesOnceAndNumbersAreNotReused) {
  std::atomic<int> released{0};
  ResourceTable table;
  const auto id = table.add(std::make_shared<Tracked>(released));
  EXPECT_TRUE(table.close(id));
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(table.close(id));
  EXPECT_EQ(table.get(id), nullptr);
  // A table that filled freed slots could hand out the same id again here, and an old number would
  // then reach a new object.
  EXPECT_GT(table.add(std::make_shared<Other>()), id);
}

TEST(ResourceTable, AHolderKeepsTheObjectAliveAfterClose) {
  std::atomic<int> released{0};
  ResourceTable table;
  const auto id = table.add(std::make_shared<Tracked>(released));
  auto held = table.get(id);
  table.close(id);
  // held is a second owner, so close drops only the table's share.
  EXPECT_EQ(released, 0);
  held.reset();
  EXPECT_EQ(released, 1);
}

TEST(ResourceTable, ClearReleasesEverything) {
  std::atomic<int> released{0};
  ResourceTable table;
  for (int i = 0; i < 3; ++i) table.add(std::make_shared<Tracked>(released));
  table.clear();
  EXPECT_EQ(released, 3);
}

TEST(ResourceTable, InvalidIdText) {
  EXPECT_EQ(ResourceTable::invalid_id_text(7), "The resource id 7 is invalid.");
}

TEST(ResourceTable, ConcurrentAddsGetUniqueNumbers) {
  ResourceTable table;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<std::uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const auto id = table.add(std::make_shared<Other>());
        // Each thread appends only to its own got[t], and the outer vector has its full size
        // before the threads start, so this needs no lock.
        got[t].push_back(id);
        // Half of the 800 numbers are closed while other threads still add; handing one out twice
        // would leave fewer than 800 in the set.
        if (i % 2) table.close(id);
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace flipledger::bridge
