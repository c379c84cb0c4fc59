#include "file_stamp.h"

#include <algorithm>
#include <functional>

#include "platform/files.h"

namespace flipledger::store {
namespace {

// Coarser than any file system's time stamps (FAT keeps two seconds).
constexpr std::chrono::seconds kTimeResolution{2};

}  // namespace

FileStamp stamp_of(const std::filesystem::path& path) {
  platform::FileInfo info;
  if (platform::status_of(path, info) != 0) return {};
  return {true, info.device, info.identity, info.size, info.modified_ns, info.changed_ns};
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
