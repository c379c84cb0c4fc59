#include "daily_backup.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "backup_copies.h"
#include "store_registry.h"

namespace flipledger::backup {

DailyBackup::DailyBackup(FileResolver inventory, std::string key, Clock clock, Failed failed)
    : inventory_(std::move(inventory)), key_(std::move(key)), clock_(std::move(clock)), failed_(std::move(failed)) {}

void DailyBackup::before_write(const std::filesystem::path& file) {
  try {
    const auto inventory = inventory_ ? inventory_() : std::nullopt;
    // `file` comes normalised from the store, and must be compared so ("~/./x" is "~/x").
    if (!inventory || file != store::StoreRegistry::normalise(*inventory)) return;
    const auto today = std::chrono::floor<std::chrono::days>(clock_());
    std::lock_guard lock(mutex_);
    if (done_ == today) return;
    // One attempt a day: a copy taken after a failed first write would no longer be the day's
    // starting point, and a failing disk would log on every autosave.
    done_ = today;
    const BackupFolder folder(file);
    const std::string id = day_id(today);
    std::error_code ignored;
    // Another window of the program may have taken the day's copy already.
    if (std::filesystem::exists(folder.copy_path(id), ignored)) return;
    auto source = current_file(folder);
    if (source && !*source) return;  // nothing written yet
    // Made exclusively: another window may be making the same copy at this moment.
    const Result<bool> copied = source ? make_copy(folder, id, **source, key_) : source.error();
    if (!copied) {
      std::fprintf(stderr, "flipledger: the daily copy of %s could not be written: %s\n",
                   file.string().c_str(), copied.error().text.c_str());
      if (failed_) failed_(copied.error().text);
      return;
    }
    if (auto rotated = rotate(folder, std::chrono::year_month_day(today)); !rotated)
      std::fprintf(stderr, "flipledger: an old copy of %s could not be removed: %s\n", file.string().c_str(),
                   rotated.error().text.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flipledger: the daily copy of %s failed: %s\n", file.string().c_str(), e.what());
    if (failed_) failed_(e.what());
  }
}

}  // namespace flipledger::backup
