#include "durable_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

#include "os_error.h"
#include "regular_file.h"

#include "file_descriptor.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;


// Removes the temporary file unless the rename consumed it.
class TemporaryName {
 public:
  explicit TemporaryName(fs::path path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

int create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  return error ? error.value() : 0;
}

// ".NAME.tmp-": what the temporary files of NAME start with.
std::string temporary_prefix(const fs::path& target) {
  return "." + target.filename().string() + ".tmp-";
}

// A name no other write uses: the process id tells processes apart, the counter writes of one
// process. The leading dot keeps it out of ordinary listings.
fs::path temporary_beside(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  std::string name = temporary_prefix(target);
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter++);
  return target.parent_path() / name;
}

int flush_folder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// The errors of a file system that does not know a flag of renameat2.
bool refuses_flags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Where a rename cannot refuse to replace: the name itself is created exclusively and the bytes
// written again. A crash part-way leaves a short copy under the name (which a reader refuses),
// while the file it copies is still in place.
Result<bool> create_exclusively(const fs::path& target, std::string_view bytes, unsigned mode) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == EEXIST) return false;
    return os_error(errno);
  }
  int failed = ::fchmod(fd.get(), mode & 0777) == 0 ? 0 : errno;
  if (!failed) failed = fd.write_all(bytes);
  if (!failed && ::fsync(fd.get()) != 0) failed = errno;
  if (const int closed = fd.close(); !failed) failed = closed;
  if (failed) {
    ::unlink(target.c_str());  // a part of a copy is no copy
    return os_error(failed);
  }
  return true;
}

// How often a file that appears where there was none, just as a write gives its own the name,
// is swapped out again before the write gives up.
constexpr int kMostSwapAttempts = 3;

int rename_flags(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// Gives the written temporary file the name `target`, telling `keep` what it replaced. After a
// swap the temporary's name holds the replaced file until it was kept (or swapped back).
Result<void> swap_in(TemporaryName& temporary, const fs::path& target, const KeepReplaced& keep) {
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < kMostSwapAttempts; ++attempt) {
    int error = rename_flags(temporary.path(), target, RENAME_EXCHANGE);
    if (error == ENOENT) {
      // No file to swap with: named only while the name is free, else swapped on the next round.
      error = rename_flags(temporary.path(), target, RENAME_NOREPLACE);
      if (error == EEXIST) continue;
      if (error == 0) temporary.release();
    }
    if (refuses_flags(error)) {
      if (::rename(temporary.path().c_str(), target.c_str()) != 0) return os_error(errno);
      temporary.release();
      error = 0;
    }
    if (error) return os_error(error);
    if (const int flushed = flush_folder(folder)) return os_error(flushed);
    if (temporary.path().empty()) return {};
    // Only a regular file holds a version; anything else in the way is no one's save.
    const RegularFile replaced = read_regular_file(temporary.path(), std::numeric_limits<std::uint64_t>::max());
    Result<void> kept;
    if (replaced.os_error == EISDIR)
      kept = os_error(EISDIR);  // a folder is not replaced, as a rename over it would refuse
    else if (replaced.ok())
      kept = keep(replaced.bytes);
    if (!kept) {
      if (const int back = rename_flags(temporary.path(), target, RENAME_EXCHANGE)) return os_error(back);
      (void)flush_folder(folder);
    }
    return kept;  // the replaced file goes with the temporary name
  }
  return os_error(EEXIST);
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

Result<void> replace_file_durably(const fs::path& requested, std::string_view bytes, const KeepReplaced& keep) {
  fs::path target = requested;
  std::error_code ignored;
  if (fs::is_symlink(target, ignored)) {
    if (auto resolved = fs::weakly_canonical(target, ignored); !ignored) target = resolved;
  }
  const fs::path folder = target.parent_path();
  if (const int error = create_folders(folder)) return os_error(error);
  // The rename would replace a file the user made read-only; refuse as writing into it would.
  // The mode is checked too, since access() grants everything to root.
  struct stat current {};
  if (::stat(target.c_str(), &current) == 0 && S_ISREG(current.st_mode)) {
    if (::access(target.c_str(), W_OK) != 0) return os_error(errno);
    if ((current.st_mode & 0222) == 0) return os_error(EACCES);
  }

  TemporaryName temporary(temporary_beside(target));
  FileDescriptor fd(::open(temporary.path().c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return os_error(errno);
  // A replaced file keeps its permissions.
  if (S_ISREG(current.st_mode)) ::fchmod(fd.get(), current.st_mode & 07777);

  if (const int error = fd.write_all(bytes)) return os_error(error);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (const int error = fd.close()) return os_error(error);
  if (keep) return swap_in(temporary, target, keep);
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return os_error(errno);
  temporary.release();
  // Makes the rename itself durable.
  if (const int error = flush_folder(folder)) return os_error(error);
  return {};
}

Result<bool> create_file_durably(const fs::path& target, std::string_view bytes, unsigned mode) {
  TemporaryName temporary(temporary_beside(target));
  FileDescriptor fd(::open(temporary.path().c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error(errno);
  // Set on the descriptor, so the umask cannot widen or narrow what was asked for.
  if (::fchmod(fd.get(), mode & 0777) != 0) return os_error(errno);
  if (const int error = fd.write_all(bytes)) return os_error(error);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (const int error = fd.close()) return os_error(error);
  // A rename that never replaces gives the whole file its name, or fails when the name is taken
  // by a file another writer put there first. Hard links would do the same, but file systems
  // without them (FAT, exFAT, many cloud-drive mounts) are as common a home for the data.
  if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    temporary.release();
  } else if (errno == EEXIST) {
    return false;
  } else if (!refuses_flags(errno)) {
    return os_error(errno);
  } else if (auto created = create_exclusively(target, bytes, mode); !created || !*created) {
    return created;
  }
  if (const int error = flush_folder(target.parent_path())) return os_error(error);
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
  const pid_t self = ::getpid();
  const auto oldest_live = std::chrono::system_clock::now() - kAbandonedAfter;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> rest = writer_of(std::string_view(name));
    if (!rest) continue;
    // The writer's process id runs up to the next '-'.
    pid_t writer = 0;
    const auto [end_of_pid, parsed] = std::from_chars(rest->data(), rest->data() + rest->size(), writer);
    if (parsed != std::errc{} || end_of_pid == rest->data() + rest->size() || *end_of_pid != '-' ||
        writer <= 0 || writer == self)
      continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) > oldest_live) continue;
    // Only a process that is gone is known not to be writing it still.
    if (::kill(writer, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}

}  // namespace

void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = temporary_prefix(target);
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
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::optional<fs::path>{};
  const std::string base = path.string() + ".unreadable-" + utc_stamp();
  fs::path aside = base;
  // Never overwrite an earlier set-aside file of the same second.
  for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n) aside = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return std::optional<fs::path>{};
    return os_error(errno);
  }
  if (const int error = flush_folder(path.parent_path())) return os_error(error);
  return std::optional<fs::path>(aside);
}

}  // namespace flipledger::store
