#pragma once
// What a store knows of its file as it last read or wrote it, to tell whether someone else has
// written it since: the file's identity, size and times, and a hash of its bytes for when those
// agree but cannot be trusted (a change within the same tick of the file system's clock keeps
// the times, and a sync tool may keep the size and set the modification time back).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace flipledger::store {

struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // status change: set by every write and rename, never by tools

  bool operator==(const FileStamp&) const = default;
};

// The file at `path` now (a link is followed); `exists` false when there is no file.
FileStamp stamp_of(const std::filesystem::path& path);

std::uint64_t content_hash(std::string_view bytes);

class KnownFile {
 public:
  KnownFile() = default;  // no file known
  // The file as it was when `bytes` were read from it or written to it, stamped at `now`.
  KnownFile(const FileStamp& stamp, std::string_view bytes,
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  const FileStamp& stamp() const { return stamp_; }
  std::uint64_t hash() const { return hash_; }
  // False when `now` matches the stamp closely enough to trust that the content is unchanged;
  // true when the content must be compared.
  bool may_differ(const FileStamp& now) const { return now != stamp_ || racy_; }

 private:
  FileStamp stamp_;
  std::uint64_t hash_ = 0;
  // The file's times were within the clock's resolution of the moment of the stamp: a later
  // write in that moment could leave them unchanged.
  bool racy_ = false;
};

}  // namespace flipledger::store
