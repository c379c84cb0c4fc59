#include "backup_rotation.h"

#include <gtest/gtest.h>

#include "backup_names.h"

namespace flipledger::backup {
namespace {

using namespace std::chrono;
using Ids = std::vector<std::string>;

TEST(CopyNames, TellCopiesFromOtherFiles) {
  const BackupFolder folder("/data/app/inventory.json");
  EXPECT_EQ(folder.folder(), "/data/app/backups");
  EXPECT_EQ(folder.copy_path("2026-12-14"), "/data/app/backups/inventory-2026-12-14.json");

  const struct {
    const char* file_name;
    std::optional<std::string> id;
  } cases[] = {
      {"inventory-2026-12-14.json", "2026-12-14"},
      {"inventory-2026-12-14-235959.json", "2026-12-14-235959"},
      {"inventory-2024-02-29.json", "2024-02-29"},
      {"inventory-2025-02-29.json", std::nullopt},  // no such day
      {"inventory-2026-13-01.json", std::nullopt},
      {"inventory-2026-12-14-240000.json", std::nullopt},
      {"inventory-2026-12-14-1200.json", std::nullopt},
      {"inventory-2026-1-14.json", std::nullopt},
      {"inventory-2026-12-14.json.tmp", std::nullopt},
      {".inventory-2026-12-14.json.tmp-12-0", std::nullopt},
      {"other-2026-12-14.json", std::nullopt},
      {"inventory-../2026-12-14.json", std::nullopt},
      {"inventory-+026-12-14.json", std::nullopt},
      {"inventory.json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(folder.id_of(c.file_name), c.id) << c.file_name;
}

TEST(CopyNames, AreUtcDatesAndMoments) {
  const sys_days day = 2026y / December / 4;
  EXPECT_EQ(day_id(day), "2026-12-04");
  EXPECT_EQ(moment_id(day + 7h + 5min + 9s), "2026-12-04-070509");
  EXPECT_EQ(date_of_copy(moment_id(day + 23h + 59min + 59s)), year_month_day(day));
}

TEST(Rotation, KeepsThirtyDaysAndTheLatestCopyOfTwelveMonthsBefore) {
  const struct {
    const char* what;
    Ids ids;
    year_month_day today;
    Ids removed;
  } cases[] = {
      {"the 30 days ending today stay, the 31st goes",
       {"2026-11-14", "2026-11-15", "2026-12-13", "2026-12-14"}, 2026y / December / 14,
       // November's latest copy is the 15th, inside the 30 days, so the 14th is not needed.
       {"2026-11-14"}},
      {"a month's latest copy stays, its earlier ones go",
       {"2026-09-01", "2026-09-17", "2026-09-17-120000", "2026-10-31", "2026-12-14"},
       2026y / December / 14, {"2026-09-01", "2026-09-17"}},
      {"twelve months before this one, not thirteen",
       {"2025-11-30", "2025-12-31", "2026-01-31", "2026-12-01"}, 2026y / December / 14,
       {"2025-11-30"}},
      {"this month's copies older than 30 days go", {"2027-01-01", "2027-01-02", "2027-01-31"},
       2027y / January / 31, {"2027-01-01"}},
      {"copies dated after today stay", {"2027-05-01", "2026-12-14"}, 2026y / December / 14, {}},
      {"the leap day is February's latest", {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"},
       2024y / March / 30, {"2024-02-27", "2024-02-28"}},
      {"the day before the 30 days goes when its month has a later copy",
       {"2024-01-30", "2024-01-31", "2024-02-29"}, 2024y / February / 29, {"2024-01-30"}},
      {"a gap of months keeps each month's latest", {"2026-01-05", "2026-01-20", "2026-06-02"},
       2026y / December / 14, {"2026-01-05"}},
      {"other names are left alone", {"notes", "2026-01-05x", "2020-01-01"}, 2026y / December / 14,
       {"2020-01-01"}},
      {"nothing to do", {}, 2026y / December / 14, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(copies_to_remove(c.ids, c.today), c.removed) << c.what;
}

}  // namespace
}  // namespace flipledger::backup
