/*
 * Takes the lock in a fixed order: open, check the kind, set the permissions, then wait in flock.
 * The File owns the descriptor throughout, so a failure at any step closes it.
 */
#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os_error.h"

namespace flipledger::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file, unsigned mode) {
  // Opening never blocks (a FIFO put in its place), and the descriptor is checked.
  File file(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file.valid()) return os_error(errno);
  const int fd = static_cast<int>(file.native());
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error{"the lock file " + lock_file.string() + " is not a regular file"};
  // Only the owner may change the mode, so another user's lock file is used as it is.
  if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != (mode & 0777) && ::fchmod(fd, mode & 0777) != 0)
    return os_error(errno);
  // A signal can interrupt the wait without the lock being taken, so EINTR waits again.
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return os_error(errno);
  return FileLock(std::move(file));
}

}  // namespace flipledger::platform
