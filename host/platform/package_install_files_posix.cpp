/*
 * Does the install mode's file work with POSIX calls and turns each failed call into an Error with
 * text. The functions share no state: the bytes read first can be written into the new folder
 * without opening the user's path again.
 */
#include "platform/package_install_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os_error.h"
#include "platform/file_descriptor.h"

namespace flipledger::platform {
namespace fs = std::filesystem;

Result<std::vector<std::uint8_t>> read_callers_package(const fs::path& path, std::uint64_t largest) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return Error{"the package cannot be read: " + os_error_text(errno)};
  if (!S_ISREG(named.st_mode)) return Error{"the package is not a regular file"};
  // O_NONBLOCK keeps the open from waiting if a FIFO took the name after lstat.
  FileDescriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) return Error{"the package cannot be read: " + os_error_text(errno)};
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return Error{"the package cannot be read: " + os_error_text(errno)};
  // The same device and inode show that the name was not given to another file between lstat and
  // open.
  if (!S_ISREG(status.st_mode) || status.st_dev != named.st_dev || status.st_ino != named.st_ino)
    return Error{"the package is not a regular file"};
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"the package cannot be read: " + os_error_text(errno)};
    if (n == 0) return bytes;
    // Counts the bytes really read, so a file that grows meanwhile is bounded too. With `largest`
    // 100000, reads of 65536 and 34464 pass; one more byte fails.
    if (bytes.size() + static_cast<std::size_t>(n) > largest) return Error{"the package is larger than 1 GiB"};
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

Result<fs::path> make_administrators_folder(const fs::path& parent) {
  struct stat status {};
  // lstat does not follow a link, so a link to a folder fails S_ISDIR. Mode 0755 passes, 0775 does
  // not.
  if (::lstat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Error{parent.string() + " is not a folder only the administrator can write"};
  // mkdtemp writes the chosen name over the X's in this string.
  std::string name = (parent / "flipledger-update-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return Error{"no folder for the package: " + os_error_text(errno)};
  return fs::path(name);
}

Result<void> write_package_copy(const fs::path& path, std::span<const std::uint8_t> bytes) {
  FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return Error{"the package cannot be copied: " + os_error_text(errno)};
  if (const int error = out.write_all({reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
    return Error{"the package cannot be copied: " + os_error_text(error)};
  // Closed here because a write error may show only at close.
  if (const int error = out.close()) return Error{"the package cannot be copied: " + os_error_text(error)};
  return {};
}

}  // namespace flipledger::platform
