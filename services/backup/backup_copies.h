#pragma once
// Making, listing and reading the copies of a store file in its backups folder.
//
// Bounds: a copy of more than 64 MiB is neither made nor read; a listing looks at no more than
// 10,000 entries of the folder and reads at most the 1,000 newest copies.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_names.h"
#include "bridge/payload.h"
#include "result.h"

namespace flipledger::backup {

// Copies the store file, byte for byte and durably, to the copy `id`; false when there is no
// file to copy. The folder is made when missing.
Result<bool> copy_file(const BackupFolder& folder, std::string_view id);

// The copies' ids, newest first.
std::vector<std::string> copy_ids(const BackupFolder& folder);

// Removes the copies the rotation drops on `today`; the first failure's text, if any.
Result<void> rotate(const BackupFolder& folder, std::chrono::year_month_day today);

struct CopyInfo {
  std::string id;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> items;  // nothing when the copy cannot be restored
  std::string error;                   // why not, when it cannot
};

// Every copy, newest first, with what it holds under `key`: an object whose "items" is an
// array. A copy that cannot be read or holds anything else is listed with its error.
std::vector<CopyInfo> list_copies(const BackupFolder& folder, const std::string& key);

// Lists like list_copies, but reads only the copies it has not seen before. Copies are written
// whole and renamed into place, so a file with the same inode, size and change time as when it
// was last read still holds what it held then. Thread-safe; remembers only the last listing.
class CopyListing {
 public:
  std::vector<CopyInfo> list(const BackupFolder& folder, const std::string& key);

 private:
  struct Seen {
    std::uint64_t inode = 0;
    std::uint64_t bytes = 0;
    std::int64_t changed_ns = 0;
    CopyInfo info;
  };
  std::mutex mutex_;
  std::map<std::string, Seen> seen_;  // by the copy's path
};

// What the copy `id` holds under `key`, when it holds an object whose "items" is an array.
Result<bridge::Json> read_copy(const BackupFolder& folder, std::string_view id,
                               const std::string& key);

}  // namespace flipledger::backup
