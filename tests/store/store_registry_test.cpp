#include "store_registry.h"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "temp_folder.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class StoreRegistryTest : public ::testing::Test {
 protected:
  std::uint32_t open(const fs::path& path) {
    return registry_.open(path, table_, [this](const fs::path& normalised) {
      return Store::open(normalised, std::nullopt, pool_.get_executor());
    });
  }

  asio::thread_pool pool_{1};
  TempFolder folder_;
  bridge::ResourceTable table_;
  StoreRegistry registry_;
};

// Closing a store takes it out of the registry: load and close on ever new names must not
// leave an entry behind for each.
TEST_F(StoreRegistryTest, AClosedStoreLeavesTheRegistry) {
  for (int i = 0; i < 20000; ++i) {
    const auto handle = open(folder_ / ("store-" + std::to_string(i) + ".json"));
    ASSERT_TRUE(table_.close(handle));
  }
  EXPECT_EQ(registry_.size(), 0u);

  // A store still held by a running call stays registered until that call lets go of it.
  const auto handle = open(folder_ / "inventory.json");
  auto in_use = table_.get(handle);
  ASSERT_TRUE(table_.close(handle));
  EXPECT_EQ(registry_.size(), 1u);
  EXPECT_EQ(table_.get(open(folder_ / "inventory.json")), in_use);
  table_.clear();
  in_use.reset();
  EXPECT_EQ(registry_.size(), 0u);
  EXPECT_TRUE(registry_.open_stores().empty());
}

TEST_F(StoreRegistryTest, PathsAreAbsoluteAndLexicallyNormal) {
  const fs::path here = fs::current_path();
  const std::pair<fs::path, fs::path> cases[] = {
      {"inventory.json", here / "inventory.json"},
      {"./inventory.json", here / "inventory.json"},
      {"x/../inventory.json", here / "inventory.json"},
      // On the drive of the current folder, on Windows.
      {"/a//b/./c/../inventory.json", here.root_name() / "/a/b/inventory.json"},
      {"/a/b/../../../inventory.json", here.root_name() / "/inventory.json"},
  };
  for (const auto& [given, normal] : cases) EXPECT_EQ(StoreRegistry::normalise(given), normal) << given;
}

}  // namespace
}  // namespace flipledger::store
