#include "file_stamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace flipledger::store {
namespace {

// Coarser than any file system's time stamps (FAT keeps two seconds).
constexpr std::chrono::seconds kTimeResolution{2};

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true,
          static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

// It only has to tell one version of a file from another, fast.
std::uint64_t content_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

KnownFile::KnownFile(const FileStamp& stamp, std::string_view bytes,
                     std::chrono::system_clock::time_point now)
    : stamp_(stamp), hash_(content_hash(bytes)) {
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const auto latest = std::max(stamp.modified_ns, stamp.changed_ns);
  racy_ = now_ns - latest < std::chrono::duration_cast<std::chrono::nanoseconds>(kTimeResolution).count();
}

}  // namespace flipledger::store
