#include "backup_copies.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <future>
#include <set>

#include <gtest/gtest.h>

#include "other_processes.h"
#include "platform/path_text.h"
#include "store_file_writer.h"
#include "temp_folder.h"

namespace flipledger::backup {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using bridge::Json;
using store::testing::read_file;
using store::testing::TempFolder;
using store::testing::write_file;

const std::string kKey = "inventory-data";

std::string holding(std::size_t items) {
  Json list = Json::array();
  for (std::size_t i = 0; i < items; ++i) list.push_back({{"number", i}});
  return store::store_file_bytes({{kKey, {{"items", list}, {"nextNumber", items + 1}}}});
}

#ifndef _WIN32
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}
#endif

// Windows has no permission bits: copies and their folder take the access list of the user's
// folder they are in, which keeps them private.
constexpr const char* kNoModesReason = "Windows has no permission bits: the copies take their folder's access list";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(platform::utf8_of(entry.path().filename()));
  return names;
}

class BackupCopiesTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  const fs::path file_ = temp_ / "inventory.json";
  const BackupFolder folder_{file_};
};

// A user who made the inventory private finds its copies as private, in a folder of their own.
TEST_F(BackupCopiesTest, ACopyIsAsPrivateAsTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << kNoModesReason;
#else
  const mode_t old_mask = ::umask(022);
  for (const unsigned mode : {0600u, 0640u, 0644u}) {
    write_file(file_, holding(1));
    fs::permissions(file_, static_cast<fs::perms>(mode));
    const std::string day = day_id(sys_days(2026y / December / 1) + days(mode));
    auto source = current_file(folder_);
    ASSERT_TRUE(source && *source) << mode;
    ASSERT_TRUE(make_copy(folder_, day, **source, kKey).ok());
    EXPECT_EQ(mode_of(folder_.copy_path(day)), mode);
    // What the page holds, kept before a restore, likewise.
    auto held = file_holding(folder_, kKey, {{"items", Json::array()}});
    ASSERT_TRUE(held.ok());
    auto kept = keep_copy(folder_, day + "-120000", *held, kKey);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(mode_of(folder_.copy_path(*kept)), mode);
  }
  EXPECT_EQ(mode_of(folder_.folder()), 0700u);
  // Without a file yet, a kept copy is private.
  fs::remove(file_);
  auto held = file_holding(folder_, kKey, {{"items", Json::array()}});
  ASSERT_TRUE(held.ok());
  auto kept = keep_copy(folder_, "2026-12-14-120000", *held, kKey);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(mode_of(folder_.copy_path(*kept)), 0600u);
  ::umask(old_mask);
#endif
}

TEST_F(BackupCopiesTest, AFolderMadeBeforeCopiesWerePrivateIsMadePrivate) {
#ifdef _WIN32
  GTEST_SKIP() << kNoModesReason;
#else
  fs::create_directories(folder_.folder());
  fs::permissions(folder_.folder(), static_cast<fs::perms>(0755));
  write_file(file_, holding(1));
  auto source = current_file(folder_);
  ASSERT_TRUE(source && *source);
  ASSERT_TRUE(make_copy(folder_, "2026-12-14", **source, kKey).ok());
  EXPECT_EQ(mode_of(folder_.folder()), 0700u);
#endif
}

// A FIFO, or a link to one, under a copy's name (or as the inventory) blocks no reader.
TEST_F(BackupCopiesTest, AFifoIsRefusedWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in the file system";
#else
  fs::create_directories(folder_.folder());
  const fs::path fifo = folder_.copy_path("2026-12-13");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, folder_.copy_path("2026-12-12"));
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  write_file(folder_.copy_path("2026-12-11"), holding(2));

  auto work = std::async(std::launch::async, [&] {
    std::vector<std::string> seen;
    for (const CopyInfo& copy : list_copies(folder_, kKey)) seen.push_back(copy.id + ": " + copy.error);
    for (const char* id : {"2026-12-13", "2026-12-12"}) {
      auto restored = read_copy(folder_, id, kKey);
      seen.push_back(restored ? "restored" : restored.error().text);
    }
    auto source = current_file(folder_);
    seen.push_back(source ? "read" : source.error().text);
    return seen;
  });
  if (work.wait_for(60s) != std::future_status::ready) {
    // Lets a reader stuck in open() go on, so the test ends and fails.
    for (int i = 0; i < 8; ++i)
      for (const fs::path& path : {fifo, file_}) ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    work.wait();
    FAIL() << "a reader waited on a FIFO";
  }
  EXPECT_EQ(work.get(), (std::vector<std::string>{
                            "2026-12-13: it is not a regular file",
                            "2026-12-12: it is not a regular file",
                            "2026-12-11: ",
                            "the backup of 2026-12-13 cannot be restored: it is not a regular file",
                            "the backup of 2026-12-12 cannot be restored: it is not a regular file",
                            "it is not a regular file",
                        }));
#endif
}

// Two windows making the day's copy at once, or two keeps in one second: no copy is ever
// written over another.
TEST_F(BackupCopiesTest, NoCopyIsWrittenOverAnother) {
  fs::create_directories(folder_.folder());
  const CopySource first{holding(1)}, second{holding(2)};
  auto made = make_copy(folder_, "2026-12-14", first, kKey);
  ASSERT_TRUE(made.ok() && *made);
  auto again = make_copy(folder_, "2026-12-14", second, kKey);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(folder_.copy_path("2026-12-14")), holding(1));

  std::vector<std::string> ids;
  for (std::size_t n = 1; n <= 3; ++n) {
    auto kept = keep_copy(folder_, "2026-12-14-150405", CopySource{holding(n)}, kKey);
    ASSERT_TRUE(kept.ok()) << kept.error().text;
    ids.push_back(*kept);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"2026-12-14-150405", "2026-12-14-150405-02", "2026-12-14-150405-03"}));
  for (std::size_t n = 1; n <= 3; ++n) EXPECT_EQ(read_file(folder_.copy_path(ids[n - 1])), holding(n));
  // All of them listed, newest first.
  std::vector<std::string> listed;
  for (const CopyInfo& copy : list_copies(folder_, kKey)) listed.push_back(copy.id + " " + std::to_string(copy.items.value_or(99)));
  EXPECT_EQ(listed, (std::vector<std::string>{"2026-12-14-150405-03 3", "2026-12-14-150405-02 2",
                                              "2026-12-14-150405 1", "2026-12-14 1"}));
}

// The listing describes a copy from the record made with it, and reads the copy only when no
// record matches it. Records are hints: a wrong one costs a read, never a wrong restore.
TEST_F(BackupCopiesTest, TheListingTrustsOnlyARecordThatMatchesTheCopy) {
  write_file(file_, holding(3));
  auto source = current_file(folder_);
  ASSERT_TRUE(source && *source);
  ASSERT_TRUE(make_copy(folder_, "2026-12-14", **source, kKey).ok());
  const fs::path record = folder_.folder() / ".inventory-2026-12-14.json.items";
  const std::string made = read_file(record);
  ASSERT_TRUE(made.starts_with("3 ")) << made;
  const auto items_listed = [&] { return list_copies(folder_, kKey).at(0).items; };
  EXPECT_EQ(items_listed(), 3u);

  // The record is what the listing reads: one that says 5 is believed while it matches ...
  const std::string five = "5" + made.substr(1);
  write_file(record, five);
  EXPECT_EQ(items_listed(), 5u);
  // ... and only then. Garbage, a count the copy's size cannot hold, or a FIFO: the copy is read.
  for (const std::string& hostile : {std::string("x"), std::string("5 1 2 3\n"), "99999999" + made.substr(1),
                                     made + "7", made.substr(0, made.size() - 1), std::string(300, '1')}) {
    write_file(record, hostile);
    EXPECT_EQ(items_listed(), 3u) << hostile;
  }
#ifndef _WIN32  // Windows has no FIFOs in the file system
  fs::remove(record);
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  EXPECT_EQ(items_listed(), 3u);
#endif
  fs::remove(record);

  // A copy replaced after its record was made, even by one of the same size, is read.
  write_file(record, five);
  write_file(temp_ / "other.json", holding(3));
  fs::rename(temp_ / "other.json", folder_.copy_path("2026-12-14"));
  EXPECT_EQ(items_listed(), 3u);

  // Why a copy was kept is noted in its record; it outlasts a copy written again (only a label),
  // but a record that says anything else about it is not one.
  write_file(file_, holding(2));
  source = current_file(folder_);
  ASSERT_TRUE(keep_copy(folder_, "2026-12-14-120000", **source, kKey, "import").ok());
  const fs::path kept_record = folder_.folder() / ".inventory-2026-12-14-120000.json.items";
  const std::string noted = read_file(kept_record);
  ASSERT_TRUE(noted.ends_with(" import\n")) << noted;
  const auto reason_listed = [&] { return list_copies(folder_, kKey).at(0).reason; };
  EXPECT_EQ(reason_listed(), "import");
  write_file(temp_ / "other.json", holding(2));
  fs::rename(temp_ / "other.json", folder_.copy_path("2026-12-14-120000"));
  EXPECT_EQ(reason_listed(), "import");
  EXPECT_TRUE(read_file(kept_record).ends_with(" import\n")) << read_file(kept_record);
  const std::string bare = noted.substr(0, noted.size() - 8);
  for (const std::string& hostile : {bare + " daily\n", bare + " import", bare + "  import\n", bare + " import\n\n",
                                     bare + " <b>import</b>\n", bare + " " + std::string(200, 'x') + "\n"}) {
    write_file(kept_record, hostile);
    EXPECT_EQ(reason_listed(), "") << hostile;
  }
  fs::remove(folder_.copy_path("2026-12-14-120000"));
  fs::remove(kept_record);

  // A copy without a record gets one when it is first read, so the next listing reads none.
  write_file(folder_.copy_path("2026-12-13"), holding(2));
  EXPECT_EQ(list_copies(folder_, kKey).at(1).items, 2u);
  EXPECT_TRUE(read_file(folder_.folder() / ".inventory-2026-12-13.json.items").starts_with("2 "));
}

// Deep nesting, or an inventory or a list of items named twice: what the listing cannot count
// exactly, a restore refuses, and the other way round.
TEST_F(BackupCopiesTest, ListingAndRestoreReadCopiesByOneRule) {
  fs::create_directories(folder_.folder());
  std::string deep = R"({"inventory-data": {"items": [)";
  deep += std::string(300, '[') + std::string(300, ']') + "]}}";
  std::string deep_enough = R"({"inventory-data": {"items": [)";
  deep_enough += std::string(253, '[') + std::string(253, ']') + "]}}";
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::uint64_t> items;
  } cases[] = {
      {"nested 303 levels", deep, std::nullopt},
      {"nested 256 levels", deep_enough, 1},
      {"two lists of items", R"({"inventory-data": {"items": [1, 2], "items": [3]}})", std::nullopt},
      {"two inventories", R"({"inventory-data": {"items": [1]}, "inventory-data": {"items": [2, 3]}})", std::nullopt},
      {"items twice deeper down", R"({"inventory-data": {"items": [{"items": 1, "items": 2}]}})", 1},
      {"a number beyond a double", R"({"inventory-data": {"items": [1e400]}})", std::nullopt},
  };
  int day = 1;
  for (const auto& c : cases) {
    const std::string id = day_id(sys_days(2026y / December / day++));
    write_file(folder_.copy_path(id), c.bytes);
    const CopyInfo listed = list_copies(folder_, kKey).front();
    ASSERT_EQ(listed.id, id);
    EXPECT_EQ(listed.items, c.items) << c.what << ": " << listed.error;
    const auto restored = read_copy(folder_, id, kKey);
    EXPECT_EQ(restored.ok(), c.items.has_value()) << c.what;
    if (restored) {
      EXPECT_EQ(restored->at("items").size(), *c.items) << c.what;
    } else {
      EXPECT_TRUE(restored.error().text.starts_with("the backup of " + id + " cannot be restored: ")) << c.what;
    }
  }
}

// The daily rotation also clears what went astray in the folder: temporary files of writers
// long ended, and records whose copy is gone.
TEST_F(BackupCopiesTest, RotationClearsAbandonedFiles) {
  fs::create_directories(folder_.folder());
  const store::testing::OtherProcesses processes;
  ASSERT_NE(processes.ended(), 0u);
  const std::string gone = std::to_string(processes.ended());
  const auto old = [&](const std::string& name) {
    write_file(folder_.folder() / name, "{");
    store::testing::set_modified(folder_.folder() / name, 2h);
  };
  write_file(folder_.copy_path("2026-12-14"), holding(1));
  old(".inventory-2026-12-14.json.items");                // its copy is there
  old(".inventory-2026-12-10.json.items");                // its copy is gone
  old(".inventory-2026-12-13.json.tmp-" + gone + "-0");   // a copy's, from a crash
  old("..inventory-2026-12-14.json.items.tmp-" + gone + "-1");
  write_file(folder_.folder() / (".inventory-2026-12-12.json.tmp-" + gone + "-2"), "{");  // too recent
  old("notes.items");
  ASSERT_TRUE(rotate(folder_, 2026y / December / 14).ok());
  EXPECT_EQ(names_in(folder_.folder()),
            (std::set<std::string>{"inventory-2026-12-14.json", ".inventory-2026-12-14.json.items",
                                   ".inventory-2026-12-12.json.tmp-" + gone + "-2", "notes.items"}));
}

}  // namespace
}  // namespace flipledger::backup
