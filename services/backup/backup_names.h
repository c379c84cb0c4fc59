#pragma once
// Where the copies of a store file live and what they are called. The copies sit in the folder
// "backups" beside the file, named "<stem>-<id>.json" after the file's stem; an id is a UTC
// date, "YYYY-MM-DD" for the copy taken before the day's first write, or "YYYY-MM-DD-HHMMSS"
// for a copy kept at that moment (before a restore), with "-NN" (02 to 99) when copies were kept
// in the same second: no copy is ever written over another. The page names a copy by its id only, so
// no path from outside ever reaches the file system.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace flipledger::backup {

// The date of a copy's id; nothing when `id` is neither form or names no calendar date.
std::optional<std::chrono::year_month_day> date_of_copy(std::string_view id);
// The moment a kept copy's id names; nothing for a day's copy and for what is no id.
std::optional<std::chrono::sys_seconds> moment_of_copy(std::string_view id);

// The id of the day's copy, and of a copy kept at `moment`.
std::string day_id(std::chrono::sys_days day);
std::string moment_id(std::chrono::sys_seconds moment);
// The id of the `n`th copy kept at the moment `id` names (2 to 99).
std::string another_id(std::string_view id, int n);

class BackupFolder {
 public:
  explicit BackupFolder(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The copy with `id`, which must be an id (date_of_copy gives a date).
  std::filesystem::path copy_path(std::string_view id) const;
  // The id of the copy called `file_name`; nothing for any other name.
  std::optional<std::string> id_of(std::string_view file_name) const;

 private:
  std::filesystem::path file_;
  std::filesystem::path folder_;
  std::string prefix_;  // "<stem>-"
};

}  // namespace flipledger::backup
