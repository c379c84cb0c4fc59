#include "daily_backup.h"

#include <set>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "backup_copies.h"
#include "store.h"
#include "store_file_writer.h"
#include "store_registry.h"
#include "temp_folder.h"

namespace flipledger::backup {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using bridge::Json;
using store::Store;
using store::testing::read_file;
using store::testing::TempFolder;
using store::testing::write_file;

// A simulated run of the program: started at 09:00 UTC on `day`, it writes the inventory file
// through a store twice, the first time with `items` items.
class ProgramStart {
 public:
  ProgramStart(const fs::path& file, sys_days day)
      : daily_([file] { return std::optional(file); }, "inventory-data", [day] { return day + 9h; }),
        store_(Store::open(file, std::nullopt, io_.get_executor(), {}, {},
                           [this](const fs::path& written) { daily_.before_write(written); })) {}

  Result<void> write(std::size_t items) {
    Json list = Json::array();
    for (std::size_t i = 0; i < items; ++i) list.push_back({{"number", i}});
    if (auto set = store_->set("inventory-data", {{"items", list}, {"nextNumber", items}}); !set) return set;
    return store_->save();
  }

 private:
  asio::io_context io_;
  DailyBackup daily_;
  std::shared_ptr<Store> store_;
};

std::set<std::string> ids_in(const BackupFolder& folder) {
  const auto ids = copy_ids(folder);
  return {ids.begin(), ids.end()};
}

std::size_t items_in(const fs::path& copy) {
  return Json::parse(read_file(copy)).at("inventory-data").at("items").size();
}

TEST(DailyBackup, AYearOfDailyStartsKeepsThirtyDaysAndTwelveMonthEnds) {
  TempFolder temp;
  const fs::path file = temp / "inventory.json";
  const BackupFolder folder(file);
  const sys_days first = 2025y / January / 1, last = 2026y / March / 15;

  std::size_t written = 0;
  for (sys_days day = first; day <= last; day += days(1)) {
    ProgramStart run(file, day);
    const std::string today = day_id(day);
    const bool had_file = fs::exists(file);
    ASSERT_TRUE(run.write(++written)) << today;
    // The day's copy holds what the file held before the day's first write.
    ASSERT_EQ(fs::exists(folder.copy_path(today)), had_file) << today;
    if (had_file) {
      ASSERT_EQ(items_in(folder.copy_path(today)), written - 1) << today;
    }
    // A later write of the day leaves the day's copy as it was (checked monthly: durable
    // writes are slow).
    if (year_month_day(day).day() == std::chrono::day(1)) {
      ASSERT_TRUE(run.write(++written)) << today;
      if (had_file) {
        ASSERT_EQ(items_in(folder.copy_path(today)), written - 2) << today;
      }
    }

    // Every day of the last 30 that had a file before it keeps its copy.
    const auto ids = ids_in(folder);
    for (sys_days recent = std::max(day - days(29), first + days(1)); recent <= day;
         recent += days(1))
      ASSERT_TRUE(ids.contains(day_id(recent))) << today << " lost " << day_id(recent);
    ASSERT_LE(ids.size(), 30u + 12u) << today;
  }

  std::set<std::string> expected = {"2025-03-31", "2025-04-30", "2025-05-31", "2025-06-30",
                                    "2025-07-31", "2025-08-31", "2025-09-30", "2025-10-31",
                                    "2025-11-30", "2025-12-31", "2026-01-31"};
  // February's latest copy, the 28th, is among the 30 days.
  for (sys_days day = 2026y / February / 14; day <= last; day += days(1)) expected.insert(day_id(day));
  EXPECT_EQ(ids_in(folder), expected);
}

TEST(DailyBackup, StartsWithGapsKeepTheLatestCopyOfEachMonth) {
  TempFolder temp;
  const fs::path file = temp / "inventory.json";
  const BackupFolder folder(file);
  // Started now and then: twice in March, once in May, then daily for a week in December.
  std::vector<sys_days> starts = {2026y / March / 3, 2026y / March / 20, 2026y / May / 9};
  for (sys_days day = 2026y / December / 1; day <= sys_days(2026y / December / 7); day += days(1))
    starts.push_back(day);
  std::size_t written = 0;
  for (sys_days day : starts) ASSERT_TRUE(ProgramStart(file, day).write(++written));

  const std::set<std::string> expected = {"2026-03-20", "2026-05-09", "2026-12-01", "2026-12-02",
                                          "2026-12-03", "2026-12-04", "2026-12-05", "2026-12-06",
                                          "2026-12-07"};
  EXPECT_EQ(ids_in(folder), expected);
  // The copy of 2026-12-01 is the file as the start of 2026-05-09 left it.
  EXPECT_EQ(items_in(folder.copy_path("2026-12-01")), 3u);
}

TEST(DailyBackup, ACopyThatCannotBeWrittenNeverStopsTheSave) {
  TempFolder temp;
  const fs::path file = temp / "inventory.json";
  const std::string before = store::store_file_bytes({{"inventory-data", {{"items", Json::array()}}}});
  write_file(file, before);
  // A plain file where the folder of copies belongs: no copy can be made.
  write_file(temp / "backups", "in the way");

  ProgramStart run(file, 2026y / December / 14);
  ASSERT_TRUE(run.write(2));
  EXPECT_EQ(items_in(file), 2u);
  EXPECT_EQ(read_file(temp / "backups"), "in the way");
  ASSERT_TRUE(run.write(3));
  EXPECT_EQ(items_in(file), 3u);
}

TEST(DailyBackup, OnlyTheInventoryFileIsCopied) {
  TempFolder temp;
  const fs::path other = temp / "settings.json";
  write_file(other, "{}");
  DailyBackup daily([&] { return std::optional(temp / "inventory.json"); }, "inventory-data",
                    [] { return sys_days(2026y / December / 14) + 1h; });
  daily.before_write(other);
  EXPECT_FALSE(fs::exists(temp / "backups"));
}

TEST(DailyBackup, ADayWhoseCopyExistsIsLeftAsItIs) {
  // Another window of the program took the day's copy first.
  TempFolder temp;
  const fs::path file = temp / "inventory.json";
  const BackupFolder folder(file);
  write_file(file, "{}");
  fs::create_directories(folder.folder());
  write_file(folder.copy_path("2026-12-14"), "{\"first\": 1}");
  ASSERT_TRUE(ProgramStart(file, sys_days(2026y / December / 14)).write(1));
  EXPECT_EQ(read_file(folder.copy_path("2026-12-14")), "{\"first\": 1}");
}

TEST(DailyBackup, AClockSetForwardForOneStartCostsNoCopy) {
  TempFolder temp;
  const fs::path file = temp / "inventory.json";
  const BackupFolder folder(file);
  std::size_t written = 0;
  for (sys_days day = 2026y / October / 1; day <= sys_days(2026y / December / 14); day += days(1))
    ASSERT_TRUE(ProgramStart(file, day).write(++written));
  const auto real = ids_in(folder);
  ASSERT_EQ(real.size(), 31u);  // the 30 days and October's latest

  // A start with the clock 14 months ahead keeps every real copy beside its own ...
  ASSERT_TRUE(ProgramStart(file, 2028y / February / 14).write(++written));
  auto expected = real;
  expected.insert("2028-02-14");
  EXPECT_EQ(ids_in(folder), expected);

  // ... and once the clock is right again, the 30 days move on; the copy dated far ahead holds
  // a state of the file as well, and stays.
  ASSERT_TRUE(ProgramStart(file, 2026y / December / 15).write(++written));
  expected.erase("2026-11-15");
  expected.insert("2026-12-15");
  EXPECT_EQ(ids_in(folder), expected);
}

TEST(DailyBackup, AFolderSpelledWithDotsIsTheStoresFolder) {
  // XDG_DATA_HOME or HOME holding "." or "..": the store writes the normalised path.
  TempFolder temp;
  fs::create_directories(temp / "data");
  const fs::path spelled = temp.path() / "data" / "." / ".." / "data" / "inventory.json";
  write_file(temp / "data" / "inventory.json", "{}");
  DailyBackup daily([&] { return std::optional(spelled); }, "inventory-data",
                    [] { return sys_days(2026y / December / 14) + 1h; });
  daily.before_write(store::StoreRegistry::normalise(spelled));
  EXPECT_EQ(read_file(temp / "data" / "backups" / "inventory-2026-12-14.json"), "{}");
}

}  // namespace
}  // namespace flipledger::backup
