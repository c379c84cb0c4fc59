// The copies and the store on a file system without hard links (FAT, exFAT, many cloud-drive
// mounts), where link() fails with "Operation not permitted", and on one that also refuses the
// flags of renameat2. The file system's answers are made here: this program's own link() and
// renameat2() take the place of the C library's for the code linked into it.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "backup_copies.h"
#include "conflict_copy.h"
#include "daily_backup.h"
#include "store.h"
#include "store_file_writer.h"
#include "temp_folder.h"

namespace {
std::atomic<bool> rename_flags_refused{false};
}  // namespace

extern "C" int link(const char*, const char*) noexcept {
  errno = EPERM;
  return -1;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) noexcept {
  if (flags != 0 && rename_flags_refused) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

namespace flipledger::backup {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using bridge::Json;
using store::Store;
using store::testing::read_file;
using store::testing::TempFolder;
using store::testing::write_file;

std::string holding(std::size_t items) {
  Json list = Json::array();
  for (std::size_t i = 0; i < items; ++i) list.push_back({{"number", i}});
  return store::store_file_bytes({{"inventory-data", {{"items", list}}}});
}

class NoHardLinks : public ::testing::TestWithParam<bool> {
 protected:
  NoHardLinks() { rename_flags_refused = GetParam(); }
  ~NoHardLinks() override { rename_flags_refused = false; }

  TempFolder temp_;
  const fs::path file_ = temp_ / "inventory.json";
  const BackupFolder folder_{file_};
};

TEST_P(NoHardLinks, TheDaysCopyIsMadeAndNoCopyIsReplaced) {
  write_file(file_, holding(2));
  std::vector<std::string> failures;
  DailyBackup daily([&] { return std::optional(file_); }, "inventory-data",
                    [] { return sys_days(2026y / December / 14) + 9h; },
                    [&](const std::string& text) { failures.push_back(text); });
  asio::thread_pool pool(1);
  auto store = Store::open(file_, std::nullopt, pool.get_executor(), {}, {},
                           [&](const fs::path& written) { daily.before_write(written); });
  ASSERT_TRUE(store->set("inventory-data", {{"items", Json::array()}}).ok());
  const auto saved = store->save();
  ASSERT_TRUE(saved.ok()) << saved.error().text;
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(read_file(folder_.copy_path("2026-12-14")), holding(2));
  EXPECT_EQ(list_copies(folder_, "inventory-data").at(0).items, 2u);

  // Made exclusively all the same: a copy of that name stays as it is.
  const CopySource other{holding(5), 0600};
  const auto again = make_copy(folder_, "2026-12-14", other, "inventory-data");
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(folder_.copy_path("2026-12-14")), holding(2));
  for (const char* expected : {"2026-12-14-150405", "2026-12-14-150405-02"}) {
    const auto kept = keep_copy(folder_, "2026-12-14-150405", other, "inventory-data");
    ASSERT_TRUE(kept.ok()) << kept.error().text;
    EXPECT_EQ(*kept, expected);
    EXPECT_EQ(read_file(folder_.copy_path(expected)), holding(5));
  }
  const auto conflict = store::keep_conflict_copy(file_, "theirs");
  ASSERT_TRUE(conflict.ok()) << conflict.error().text;
  EXPECT_EQ(read_file(*conflict), "theirs");

  // The store's own writes go on, swapping its file in or, where that is refused, renaming it.
  ASSERT_TRUE(store->set("more", 1).ok());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(Json::parse(read_file(file_))["more"], 1);
  for (const auto& entry : fs::directory_iterator(folder_.folder()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NoHardLinks, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NorRenameFlags" : "RenameFlagsKnown"; });

}  // namespace
}  // namespace flipledger::backup
