#include "file_lock.h"

#include <windows.h>

#include "files_win.h"
#include "os_error.h"

namespace flipledger::platform {

// Windows has no POSIX permissions, so `mode` has nothing to set: the folder's access list,
// which the file inherits, keeps it the user's.
Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file, unsigned) {
  const std::wstring name = win32_path(lock_file);
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Shared, so every writer can open it and wait in LockFileEx.
  const DWORD opened = retry_while_held([&]() -> DWORD {
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  });
  if (opened) return os_error(static_cast<int>(opened));
  File file(reinterpret_cast<std::intptr_t>(handle));
  FileInfo info;
  if (const int error = file.status(info)) return os_error(error);
  if (info.kind != FileInfo::Kind::regular)
    return Error{"the lock file " + lock_file.string() + " is not a regular file"};
  // The whole range, exclusively; without LOCKFILE_FAIL_IMMEDIATELY it waits for the holder.
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return os_error(static_cast<int>(GetLastError()));
  return FileLock(std::move(file));
}

}  // namespace flipledger::platform
