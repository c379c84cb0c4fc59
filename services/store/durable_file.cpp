#include "durable_file.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "os_error.h"
#include "platform/files.h"
#include "regular_file.h"
#include "utc_text.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::FileInfo;

// Removes the temporary file unless the rename consumed it.
class TemporaryName {
 public:
  explicit TemporaryName(fs::path path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) (void)platform::remove_file(path_);
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// ".NAME.tmp-": what the temporary files of NAME start with. Made of paths, not of their
// text: on Windows a path made from text reads it in the system's code page.
fs::path temporary_prefix(const fs::path& target) {
  fs::path prefix = ".";
  prefix += target.filename();
  prefix += ".tmp-";
  return prefix;
}

// A name no other write uses: the process id tells processes apart, the counter writes of one
// process. The leading dot keeps it out of ordinary listings.
fs::path temporary_beside(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  fs::path name = temporary_prefix(target);
  name += std::to_string(platform::current_process_id()) + "-" + std::to_string(counter++);
  return target.parent_path() / name;
}

// Writes `bytes` to a new file at `path` with the permissions `mode` and flushes it; a file
// that has the name already fails with is_name_taken.
int write_new_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  File file;
  if (const int error = File::open_to_write(path, File::Create::only_new, 0600, file)) return error;
  // Set on the file, so the umask cannot widen or narrow what was asked for.
  int failed = file.set_mode(mode & 0777);
  if (!failed) failed = file.write_all(bytes);
  if (!failed) failed = file.flush();
  if (const int closed = file.close(); !failed) failed = closed;
  return failed;
}

// Where a rename cannot refuse to replace: the name itself is created exclusively and the bytes
// written again. A crash part-way leaves a short copy under the name (which a reader refuses),
// while the file it copies is still in place.
Result<bool> create_exclusively(const fs::path& target, std::string_view bytes, unsigned mode) {
  if (const int failed = write_new_file(target, bytes, mode)) {
    if (platform::is_name_taken(failed)) return false;
    (void)platform::remove_file(target);  // a part of a copy is no copy
    return os_error(failed);
  }
  return true;
}

// How often a file that appears where there was none, just as a write gives its own the name,
// is swapped out again before the write gives up.
constexpr int kMostSwapAttempts = 3;

// Gives the written temporary file the name `target`, telling `keep` what it replaced. After a
// swap the temporary's name holds the replaced file until it was kept (or swapped back).
Result<void> swap_in(TemporaryName& temporary, const fs::path& target, const KeepReplaced& keep) {
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < kMostSwapAttempts; ++attempt) {
    int error = platform::exchange_names(temporary.path(), target);
    if (platform::is_not_found(error)) {
      // No file to swap with: named only while the name is free, else swapped on the next round.
      error = platform::rename_not_replacing(temporary.path(), target);
      if (platform::is_name_taken(error)) continue;
      if (error == 0) temporary.release();
    }
    if (platform::is_unsupported(error)) {
      if (const int renamed = platform::rename_replacing(temporary.path(), target)) return os_error(renamed);
      temporary.release();
      error = 0;
    }
    if (error) return os_error(error);
    if (const int flushed = platform::flush_folder(folder)) return os_error(flushed);
    if (temporary.path().empty()) return {};
    // Only a regular file holds a version; anything else in the way is no one's save.
    const RegularFile replaced = read_regular_file(temporary.path(), std::numeric_limits<std::uint64_t>::max());
    Result<void> kept;
    if (replaced.info.kind == FileInfo::Kind::folder)
      kept = os_error(replaced.os_error);  // a folder is not replaced, as a rename over it would refuse
    else if (replaced.ok())
      kept = keep(replaced.bytes);
    if (!kept) {
      if (const int back = platform::exchange_names(temporary.path(), target)) return os_error(back);
      (void)platform::flush_folder(folder);
    }
    return kept;  // the replaced file goes with the temporary name
  }
  return os_error(platform::name_taken_code());
}

}  // namespace

Result<void> replace_file_durably(const fs::path& requested, std::string_view bytes, const KeepReplaced& keep) {
  fs::path target = requested;
  std::error_code ignored;
  if (fs::is_symlink(target, ignored)) {
    if (auto resolved = fs::weakly_canonical(target, ignored); !ignored) target = resolved;
  }
  const fs::path folder = target.parent_path();
  if (const int error = platform::make_folders(folder)) return os_error(error);
  // The rename would replace a file the user made read-only; refuse as writing into it would.
  if (const int error = platform::check_replaceable(target)) return os_error(error);
  FileInfo current;
  const bool replaces_file = platform::status_of(target, current) == 0 && current.kind == FileInfo::Kind::regular;

  TemporaryName temporary(temporary_beside(target));
  File file;
  if (const int error = File::open_to_write(temporary.path(), File::Create::replacing_content, 0666, file))
    return os_error(error);
  // A replaced file keeps its permissions.
  if (replaces_file) (void)file.set_mode(current.mode);

  if (const int error = file.write_all(bytes)) return os_error(error);
  if (const int error = file.flush()) return os_error(error);
  if (const int error = file.close()) return os_error(error);
  if (keep) return swap_in(temporary, target, keep);
  if (const int error = platform::rename_replacing(temporary.path(), target)) return os_error(error);
  temporary.release();
  // Makes the rename itself durable.
  if (const int error = platform::flush_folder(folder)) return os_error(error);
  return {};
}

Result<bool> create_file_durably(const fs::path& target, std::string_view bytes, unsigned mode) {
  TemporaryName temporary(temporary_beside(target));
  if (const int error = write_new_file(temporary.path(), bytes, mode)) return os_error(error);
  // A rename that never replaces gives the whole file its name, or fails when the name is taken
  // by a file another writer put there first. Hard links would do the same, but file systems
  // without them (FAT, exFAT, many cloud-drive mounts) are as common a home for the data.
  if (const int error = platform::rename_not_replacing(temporary.path(), target); error == 0) {
    temporary.release();
  } else if (platform::is_name_taken(error)) {
    return false;
  } else if (!platform::is_unsupported(error)) {
    return os_error(error);
  } else if (auto created = create_exclusively(target, bytes, mode); !created || !*created) {
    return created;
  }
  if (const int error = platform::flush_folder(target.parent_path())) return os_error(error);
  return true;
}

namespace {

// A temporary file is abandoned when the process that wrote it has ended and it has not been
// written for an hour. The age matters as much as the owner: a writer in another PID namespace,
// or on another computer sharing the folder, looks like an ended process here.
constexpr auto kAbandonedAfter = std::chrono::hours(1);

// Removes the temporary files in `folder` whose name, as `writer_of` reads it, names the
// writer's process id followed by "-" and that are abandoned.
template <typename WriterOf>
void remove_abandoned(const fs::path& folder, WriterOf writer_of) {
  const std::uint64_t self = platform::current_process_id();
  const auto oldest_live = std::chrono::system_clock::now() - kAbandonedAfter;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> rest = writer_of(std::string_view(name));
    if (!rest) continue;
    // The writer's process id runs up to the next '-'.
    std::uint64_t writer = 0;
    const auto [end_of_pid, parsed] = std::from_chars(rest->data(), rest->data() + rest->size(), writer);
    if (parsed != std::errc{} || end_of_pid == rest->data() + rest->size() || *end_of_pid != '-' ||
        writer == 0 || writer == self)
      continue;
    FileInfo info;
    if (platform::status_of(it->path(), info, platform::Links::refuse) != 0 || info.kind != FileInfo::Kind::regular)
      continue;
    const std::chrono::system_clock::time_point modified{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(info.modified_ns))};
    if (modified > oldest_live) continue;
    // Only a process that is gone is known not to be writing it still.
    if (platform::process_has_ended(writer)) (void)platform::remove_file(it->path());
  }
}

}  // namespace

void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = temporary_prefix(target).string();
  remove_abandoned(target.parent_path(), [&](std::string_view name) -> std::optional<std::string_view> {
    if (!name.starts_with(prefix)) return std::nullopt;
    return name.substr(prefix.size());
  });
}

void remove_stale_temporaries_in(const fs::path& folder) {
  remove_abandoned(folder, [](std::string_view name) -> std::optional<std::string_view> {
    const auto marker = name.rfind(".tmp-");
    if (!name.starts_with('.') || marker == std::string_view::npos || marker == 0) return std::nullopt;
    return name.substr(marker + 5);
  });
}

Result<std::optional<fs::path>> set_file_aside(const fs::path& path) {
  FileInfo info;
  if (platform::status_of(path, info) != 0 || info.kind != FileInfo::Kind::regular) return std::optional<fs::path>{};
  fs::path base = path;
  base += ".unreadable-" + utc_text(std::chrono::system_clock::now(), "%Y%m%dT%H%M%SZ");
  fs::path aside = base;
  // Never overwrite an earlier set-aside file of the same second.
  for (int n = 1; platform::status_of(aside, info, platform::Links::refuse) == 0; ++n) {
    aside = base;
    aside += "-" + std::to_string(n);
  }
  if (const int error = platform::rename_replacing(path, aside)) {
    if (platform::is_not_found(error)) return std::optional<fs::path>{};
    return os_error(error);
  }
  if (const int error = platform::flush_folder(path.parent_path())) return os_error(error);
  return std::optional<fs::path>(aside);
}

}  // namespace flipledger::store
