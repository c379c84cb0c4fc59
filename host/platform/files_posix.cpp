/*
 * Implements the file operations on POSIX calls; those that can fail return 0 or an errno value.
 * Opened descriptors pass through adopt into a File, which owns them from then on. The status of a
 * path and that of an open file are both filled by info_of, so their fields can be compared. errno
 * has to be read right after the failing call, before another one can overwrite it.
 */
#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "file_descriptor.h"

namespace flipledger::platform {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.native()); }

// Whole seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2'000'000'005.
std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileInfo info_of(const struct stat& status) {
  FileInfo info;
  info.kind = S_ISREG(status.st_mode)   ? FileInfo::Kind::regular
              : S_ISDIR(status.st_mode) ? FileInfo::Kind::folder
                                        : FileInfo::Kind::other;
  info.device = static_cast<std::uint64_t>(status.st_dev);
  info.identity = static_cast<std::uint64_t>(status.st_ino);
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.modified_ns = nanoseconds(status.st_mtim);
  info.changed_ns = nanoseconds(status.st_ctim);
  // The mask drops the file type bits that share st_mode: 0100644 becomes 0644.
  info.mode = status.st_mode & 07777;
  return info;
}

// Takes the result of open directly, as errno must still be that of the open. On failure `out`
// keeps what it had; on success a file it held before is closed by the move assignment.
int adopt(int fd, File& out) {
  if (fd < 0) return errno;
  out = File(fd);
  return 0;
}

// AT_FDCWD makes relative paths count from the current directory, as with plain rename.
int rename_flags(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

}  // namespace

bool is_not_found(int code) { return code == ENOENT; }
bool is_name_taken(int code) { return code == EEXIST; }
// The errors of a file system that does not know a flag of renameat2.
bool is_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }
int name_taken_code() { return EEXIST; }
int too_large_code() { return EFBIG; }
int folder_code() { return EISDIR; }

int status_of(const std::filesystem::path& path, FileInfo& info, Links links) {
  struct stat status {};
  // lstat describes the link itself, which info_of then reports as "other", being neither a
  // regular file nor a folder.
  const int failed = links == Links::follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (failed != 0) return errno;
  info = info_of(status);
  return 0;
}

File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (valid()) ::close(fd_of(*this));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

File::~File() {
  if (valid()) ::close(fd_of(*this));
}

int File::open_to_read(const std::filesystem::path& path, Links links, File& out) {
  // O_NONBLOCK makes opening a FIFO return at once; the caller then refuses it by its status.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
  if (const int error = adopt(::open(path.c_str(), flags), out)) return error;
  // A regular file never blocks; the flag goes so that reads behave as on any file.
  struct stat status {};
  if (::fstat(fd_of(out), &status) == 0 && S_ISREG(status.st_mode) &&
      ::fcntl(fd_of(out), F_SETFL, ::fcntl(fd_of(out), F_GETFL) & ~O_NONBLOCK) != 0)
    return errno;
  return 0;
}

int File::open_to_write(const std::filesystem::path& path, Create create, unsigned mode, File& out) {
  // O_EXCL fails with EEXIST, which is_name_taken recognises. O_NOFOLLOW keeps the truncation from
  // reaching a file that a link points to.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (create == Create::only_new ? O_EXCL : O_TRUNC | O_NOFOLLOW);
  return adopt(::open(path.c_str(), flags, mode & 0777), out);
}

int File::status(FileInfo& info) const {
  struct stat status {};
  if (::fstat(fd_of(*this), &status) != 0) return errno;
  info = info_of(status);
  return 0;
}

int File::read_all(std::string& out, std::uint64_t largest) const { return read_all_from(fd_of(*this), out, largest); }

int File::write_all(std::string_view bytes) const { return write_all_to(fd_of(*this), bytes); }

int File::flush() const { return ::fsync(fd_of(*this)) == 0 ? 0 : errno; }

int File::set_mode(unsigned mode) const { return ::fchmod(fd_of(*this), mode & 07777) == 0 ? 0 : errno; }

int File::close() {
  const int result = ::close(fd_of(*this));
  // Forgotten even when close failed: the number may already belong to another open file, which
  // the destructor would otherwise close.
  native_ = -1;
  return result == 0 ? 0 : errno;
}

int make_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error ? error.value() : 0;
}

int make_private_folder(const std::filesystem::path& folder) {
  if (const int error = make_folders(folder.parent_path())) return error;
  // EEXIST is accepted for anything of that name; what it is gets looked at below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  // A link or anything else in its place is left to fail the write into it.
  struct stat info {};
  // lstat rather than stat, so that a link's target is not narrowed. A folder of 0755 owned by
  // this user becomes 0700, while another user's stays as it is.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 07777) != 0700)
    ::chmod(folder.c_str(), 0700);
  return 0;
}

// Flushing a file does not cover its entry in the folder, so a new or renamed file needs this call
// after the name is given.
int flush_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

int check_replaceable(const std::filesystem::path& path) {
  struct stat current {};
  // A path that cannot be examined counts as replaceable here, and so does a folder or a device:
  // only a regular file can be refused.
  if (::stat(path.c_str(), &current) != 0 || !S_ISREG(current.st_mode)) return 0;
  if (::access(path.c_str(), W_OK) != 0) return errno;
  // For root, access succeeds even on a file of mode 0444. With no write bit set for anyone, 0444
  // & 0222 is 0 and the file is refused.
  if ((current.st_mode & 0222) == 0) return EACCES;
  return 0;
}

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int rename_not_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so no file can take the name in between, as it
  // could after a separate check.
  return rename_flags(from, to, RENAME_NOREPLACE);
}

int exchange_names(const std::filesystem::path& first, const std::filesystem::path& second) {
  return rename_flags(first, second, RENAME_EXCHANGE);
}

std::optional<std::filesystem::path> without_long_path_prefix(const std::filesystem::path&) { return std::nullopt; }

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool process_has_ended(std::uint64_t id) {
  const auto pid = static_cast<pid_t>(id);
  // An id that does not fit pid_t must not be cut down to another process's: 4294967297 would
  // become 1. Zero and negative values would make kill address process groups.
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
  // Signal 0 sends nothing and only checks. EPERM means that the process exists but belongs to
  // someone else, so ESRCH alone counts as ended.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace flipledger::platform
