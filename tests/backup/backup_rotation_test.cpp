#include "backup_rotation.h"

#include <algorithm>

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
      {"twelve months that hold copies, not thirteen",
       {"2025-10-31", "2025-11-30", "2025-12-31", "2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30",
        "2026-05-31", "2026-06-30", "2026-07-31", "2026-08-31", "2026-09-30", "2026-10-31", "2026-12-01"},
       2026y / December / 14, {"2025-10-31"}},
      {"months without copies do not count towards the twelve",
       {"2025-11-30", "2025-12-31", "2026-01-31", "2026-12-01"}, 2026y / December / 14, {}},
      {"this month's copies older than 30 days go", {"2027-01-01", "2027-01-02", "2027-01-31"},
       2027y / January / 31, {"2027-01-01"}},
      {"copies dated after today stay", {"2027-05-01", "2026-12-14"}, 2026y / December / 14, {}},
      // A clock set back, by months or by decades, costs no copy.
      {"thirteen months ahead stays", {"2026-12-14", "2027-12-31", "2028-01-13"}, 2026y / December / 14, {}},
      {"further ahead stays", {"2026-12-14", "2028-01-14", "2099-01-01", "9999-12-31-235959"},
       2026y / December / 14, {}},
      {"the leap day is February's latest", {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"},
       2024y / March / 30, {"2024-02-27", "2024-02-28"}},
      {"the day before the 30 days goes when its month has a later copy",
       {"2024-01-30", "2024-01-31", "2024-02-29"}, 2024y / February / 29, {"2024-01-30"}},
      {"a gap of months keeps each month's latest", {"2026-01-05", "2026-01-20", "2026-06-02"},
       2026y / December / 14, {"2026-01-05"}},
      {"other names are left alone", {"notes", "2026-01-05x", "2020-01-01", "2020-01-02", "2026-12-13", "2026-12-14"},
       2026y / December / 14, {"2020-01-01"}},
      {"nothing to do", {}, 2026y / December / 14, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(copies_to_remove(c.ids, c.today), c.removed) << c.what;
}

// A year of daily copies up to 2026-12-14, as the program leaves them: the 30 days ending then
// and the last day of the eleven months before.
Ids a_year_of_copies() {
  Ids ids;
  for (sys_days day = 2026y / November / 15; day <= sys_days(2026y / December / 14); day += days(1))
    ids.push_back(day_id(day));
  for (year_month month = 2025y / December; month < 2026y / November; month += months(1))
    ids.push_back(day_id(sys_days(month / last)));
  return ids;
}

TEST(Rotation, AClockSetForwardCostsNoRealCopy) {
  const Ids real = a_year_of_copies();
  ASSERT_TRUE(copies_to_remove(real, 2026y / December / 14).empty());
  const auto with = [&](std::initializer_list<const char*> more) {
    Ids ids = real;
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
  };

  // One start with the clock 14 months ahead makes its copy and thins as of the newest real
  // copy's day: nothing goes.
  EXPECT_EQ(copies_to_remove(with({"2028-02-14"}), 2028y / February / 14), Ids{});
  EXPECT_EQ(copies_to_remove(with({"2099-01-01"}), 2099y / January / 1), Ids{});

  // Still ahead the next day, the clock is taken at its word for the days, but the latest copy
  // of each of the twelve most recent months that hold copies stays, whatever the date:
  // December's and November's of 2026 and the ten months before.
  Ids expected = {"2025-12-31"};
  for (sys_days day = 2026y / November / 15; day <= sys_days(2026y / December / 13); day += days(1))
    if (day != sys_days(2026y / November / 30)) expected.push_back(day_id(day));
  EXPECT_EQ(copies_to_remove(with({"2028-02-14", "2028-02-15"}), 2028y / February / 15), expected);
}

// A dead clock battery: the machine starts in 1970 or 2000 and saves day after day from there.
TEST(Rotation, AClockResetFarBackCostsNoCopy) {
  const Ids real = a_year_of_copies();
  for (const year_month_day reset : {1970y / January / 1, 2000y / January / 1, 2010y / January / 1}) {
    Ids wrong;  // the copies the wrong clock made, as they stay
    for (int day = 0; day < 70; ++day) {
      const sys_days today = sys_days(reset) + days(day);
      wrong.push_back(day_id(today));
      Ids ids = real;
      ids.insert(ids.end(), wrong.begin(), wrong.end());
      // No real copy goes, and the wrong clock's own copies are thinned as that clock alone
      // would thin them.
      const Ids removed = copies_to_remove(ids, today);
      EXPECT_EQ(removed, copies_to_remove(wrong, today)) << day_id(today);
      for (const std::string& id : removed) wrong.erase(std::find(wrong.begin(), wrong.end(), id));
    }
    // The 30 days ending in March, and January's latest copy.
    EXPECT_EQ(wrong.size(), 31u);
  }
}

// A copy dated far ahead (a clock once set forward) leaves today's thinning as it was.
TEST(Rotation, ACopyFarAheadChangesNothingToday) {
  Ids ids = a_year_of_copies();
  ids.push_back("2099-06-01");
  EXPECT_EQ(copies_to_remove(ids, 2026y / December / 14), Ids{});
  ids.push_back("2026-12-15");
    // As a correct clock thins on the 15th: November's first copy leaves the 30 days.
  EXPECT_EQ(copies_to_remove(ids, 2026y / December / 15), Ids{"2026-11-15"});
}

}  // namespace
}  // namespace flipledger::backup
