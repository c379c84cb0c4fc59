#pragma once
// Making, listing and reading the copies of a store file in its backups folder.
//
// Copies are private: the folder is made (and kept) 0700, and a copy gets the permissions of
// the store file. A copy is written whole and then given its name, and never over another copy.
// Beside each copy a small hidden record (".<copy's name>.items") notes its number of items and
// the copy's identity, so a listing reads no copy it can describe from its record; a copy
// without a record that matches is read. The record of a copy kept before an import or a
// restore also notes why it was kept.
//
// Bounds: a copy of more than 64 MiB is neither made nor read; a listing looks at no more than
// 10,000 entries of the folder and reads at most the 1,000 newest copies. Only regular files
// are read, and opening never blocks.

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

// What a copy is made of: the bytes of a store file and the permissions the copy gets.
struct CopySource {
  std::string bytes;
  unsigned mode = 0600;
};

// The store file as it is now, with its permissions; nothing when there is no file.
Result<std::optional<CopySource>> current_file(const BackupFolder& folder);

// A store file holding `inventory` under `key`, with the store file's permissions (0600 when
// there is no file).
Result<CopySource> file_holding(const BackupFolder& folder, const std::string& key,
                                const bridge::Json& inventory);

// Why a copy was kept, beside the day's copy, which its name tells: "import" or "restore".
bool is_keep_reason(std::string_view reason);

// Writes `source` as the copy `id`, making the folder when missing; false when the copy `id`
// exists already (another instance made it first), which is left as it is. `reason`, empty or
// one is_keep_reason accepts, goes into the copy's record.
Result<bool> make_copy(const BackupFolder& folder, std::string_view id, const CopySource& source,
                       const std::string& key, std::string_view reason = {});

// Writes `source` as the copy `id`, or, when that is taken, as the first free another_id(id, n);
// the id written.
Result<std::string> keep_copy(const BackupFolder& folder, std::string_view id,
                              const CopySource& source, const std::string& key,
                              std::string_view reason = {});

// The copies' ids, newest first.
std::vector<std::string> copy_ids(const BackupFolder& folder);

// Removes the copies the rotation drops on `today`, the records of copies that are gone, and
// the temporary files that writers which ended left in the folder; the first failure's text.
Result<void> rotate(const BackupFolder& folder, std::chrono::year_month_day today);

struct CopyInfo {
  std::string id;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> items;  // nothing when the copy cannot be restored
  std::string error;                   // why not, when it cannot
  // When it was made: the moment a kept copy's id names, or the day's copy's modification time
  // when that falls on the day its id names; nothing when neither says.
  std::optional<std::chrono::sys_time<std::chrono::milliseconds>> made;
  // "daily" for the day's copy, else what its record notes (is_keep_reason); empty when unknown.
  std::string reason;
};

// The number of items of the inventory that the store file `bytes` holds under `key`, or why
// it cannot be restored. The one rule for listing and restoring: one JSON object nested no
// deeper than the store file's bound, whose member `key` (only one) is an object whose member
// "items" (only one) is an array.
Result<std::uint64_t> count_items(const std::string& bytes, const std::string& key);

// What tells one copy file from another: a copy is never changed in place, and any change to a
// file (a write, a rename over it, new permissions) moves its change time, which no one can set.
struct CopyIdentity {
  std::uint64_t inode = 0;
  std::uint64_t bytes = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const CopyIdentity&) const = default;
};

// Lists every copy, newest first (by `made`, a day's copy of unknown time at the start of its
// day; by id within one moment), with its size and what count_items says of it. Thread-safe.
// Remembers the last listing: a file with the same inode, size and change time as when it was
// last described still holds what it held then.
class CopyListing {
 public:
  std::vector<CopyInfo> list(const BackupFolder& folder, const std::string& key);

 private:
  struct Seen {
    CopyIdentity identity;
    CopyInfo info;
  };
  std::mutex mutex_;
  std::map<std::string, Seen> seen_;  // by the copy's path
};

// Lists like CopyListing, remembering nothing.
std::vector<CopyInfo> list_copies(const BackupFolder& folder, const std::string& key);

// What the copy `id` holds under `key`, when count_items accepts it.
Result<bridge::Json> read_copy(const BackupFolder& folder, std::string_view id,
                               const std::string& key);

}  // namespace flipledger::backup
