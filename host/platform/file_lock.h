#pragma once
// A lock that the program's own writers of one file take between them, across processes: an
// advisory lock on a small file of its own, held for as long as the object lives. Writers that
// do not know of it are not held back.

#include <filesystem>

#include "files.h"
#include "result.h"

namespace flipledger::platform {

class FileLock {
 public:
  // Waits until no other holder has the lock of `lock_file` and takes it. The file is made
  // with the permissions `mode` (the low nine bits) when missing, and given them when this user
  // owns it (Windows has no such permissions); the folder must exist. Anything but a regular
  // file there fails at once.
  static Result<FileLock> acquire(const std::filesystem::path& lock_file, unsigned mode);

  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;

 private:
  explicit FileLock(File file) : file_(std::move(file)) {}
  File file_;  // closing it lets the lock go
};

}  // namespace flipledger::platform
