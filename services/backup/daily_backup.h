#pragma once
// The daily copy of the inventory file: before the first write of each UTC day, the file as the
// last write left it is copied into its backups folder, and the copies the rotation drops are
// removed. A copy that cannot be made is logged and told (to the user); the write goes ahead
// all the same.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace flipledger::backup {

class DailyBackup {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // The inventory file, looked up at each write; nothing when there is no place for it.
  using FileResolver = std::function<std::optional<std::filesystem::path>()>;

  // Told why the day's copy could not be made. Runs inside the store's write; must not throw.
  using Failed = std::function<void(const std::string& text)>;

  // `key` is the member of the file that holds the inventory.
  DailyBackup(FileResolver inventory, std::string key, Clock clock = std::chrono::system_clock::now,
              Failed failed = {});

  // Called before every write of a store file; acts on the first write of the day of the
  // inventory file and ignores every other file. Never throws.
  void before_write(const std::filesystem::path& file);

 private:
  FileResolver inventory_;
  std::string key_;
  Clock clock_;
  Failed failed_;
  std::mutex mutex_;
  std::optional<std::chrono::sys_days> done_;  // the last day whose copy was seen to
};

}  // namespace flipledger::backup
