/*
 * Translates between ids, dates and file names of copies. An id is a day ("2024-05-06"), a moment
 * ("2024-05-06-101530") or a further copy of that moment ("2024-05-06-101530-02"). date_of_copy is
 * the one check of that form: moment_of_copy and BackupFolder::id_of rely on it, so whatever
 * day_id, moment_id and another_id make has to pass it.
 */
#include "backup_names.h"

#include <cstdio>

namespace flipledger::backup {
namespace {

constexpr std::string_view kSuffix = ".json";

bool digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // Empty text is not a number.
  return !text.empty();
}

// Expects text that digits() accepted; callers pass two or four characters, so it cannot overflow.
int number(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::optional<std::chrono::year_month_day> date_of_copy(std::string_view id) {
  // "YYYY-MM-DD", then optionally "-HHMMSS", then optionally "-NN".
  if (id.size() == 20) {
    if (id[17] != '-' || !digits(id.substr(18))) return std::nullopt;
    // Only the form with a time reaches 20 characters, so 17 are left and the time is checked
    // below.
    id.remove_suffix(3);
  }
  if (id.size() != 10 && id.size() != 17) return std::nullopt;
  if (id[4] != '-' || id[7] != '-') return std::nullopt;
  if (!digits(id.substr(0, 4)) || !digits(id.substr(5, 2)) || !digits(id.substr(8, 2)))
    return std::nullopt;
  if (id.size() == 17) {
    const std::string_view time = id.substr(11);
    if (id[10] != '-' || !digits(time)) return std::nullopt;
    if (number(time.substr(0, 2)) > 23 || number(time.substr(2, 2)) > 59 ||
        number(time.substr(4, 2)) > 59)
      return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(number(id.substr(0, 4))),
                                         std::chrono::month(unsigned(number(id.substr(5, 2)))),
                                         std::chrono::day(unsigned(number(id.substr(8, 2))))};
  // Refuses days the calendar lacks, such as 2023-02-29 or a month 13.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<std::chrono::sys_seconds> moment_of_copy(std::string_view id) {
  const auto date = date_of_copy(id);
  if (!date || id.size() < 17) return std::nullopt;
  // Six characters leave out a trailing "-02", so all copies of one second share a moment.
  const std::string_view time = id.substr(11, 6);
  return std::chrono::sys_days(*date) + std::chrono::hours(number(time.substr(0, 2))) +
         std::chrono::minutes(number(time.substr(2, 2))) + std::chrono::seconds(number(time.substr(4, 2)));
}

std::string day_id(std::chrono::sys_days day) {
  const std::chrono::year_month_day date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  return text;
}

std::string moment_id(std::chrono::sys_seconds moment) {
  // floor rounds down, so the time of day is not negative even before 1970.
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::hh_mm_ss time(moment - day);
  char text[16];
  std::snprintf(text, sizeof text, "-%02d%02d%02d", int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return day_id(day) + text;
}

std::string another_id(std::string_view id, int n) {
  char text[8];
  // `n` must stay within two digits for date_of_copy to accept the result.
  std::snprintf(text, sizeof text, "-%02d", n);
  return std::string(id) + text;
}

BackupFolder::BackupFolder(std::filesystem::path file)
    : file_(std::move(file)),
      folder_(file_.parent_path() / "backups"),
      prefix_(file_.stem().string() + "-") {}

std::filesystem::path BackupFolder::copy_path(std::string_view id) const {
  // Made of paths, not of their text: on Windows a path made from text reads it in the
  // system's code page.
  std::filesystem::path name = file_.stem();
  name += "-" + std::string(id) + std::string(kSuffix);
  return folder_ / name;
}

std::optional<std::string> BackupFolder::id_of(std::string_view file_name) const {
  // The two matches cannot overlap, as the prefix ends in "-" and the suffix has none, so both
  // removals stay within the name.
  if (!file_name.starts_with(prefix_) || !file_name.ends_with(kSuffix)) return std::nullopt;
  file_name.remove_prefix(prefix_.size());
  file_name.remove_suffix(kSuffix.size());
  // Also sets apart stores with similar names: for the prefix "a-", "a-b-2024-05-06.json" leaves
  // "b-2024-05-06", which is no id.
  if (!date_of_copy(file_name)) return std::nullopt;
  return std::string(file_name);
}

}  // namespace flipledger::backup
