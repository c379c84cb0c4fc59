#pragma once
// A fresh folder under the system's temporary folder ($TMPDIR or /tmp, %TEMP%), removed with
// everything in it at the end of a test.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace flipledger::store::testing {

class TempFolder {
 public:
  TempFolder() {
    // Made only when the name is free, so two tests never share one.
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("flipledger-store-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the file or folder the modification time `when`. The Windows build's standard library
// sets it through the C runtime, which cannot open a folder.
inline void set_modified_at(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
#ifdef _WIN32
  // FILETIME counts 100 ns ticks from 1601-01-01.
  constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
  const std::int64_t ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100 + kTicksFrom1601To1970;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool set = handle != INVALID_HANDLE_VALUE && SetFileTime(handle, nullptr, nullptr, &time);
  const std::error_code error(set ? 0 : static_cast<int>(GetLastError()), std::system_category());
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!set) throw std::filesystem::filesystem_error("cannot set the modification time", path, error);
#else
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
#endif
}

// Gives it the modification time `age` ago.
inline void set_modified(const std::filesystem::path& path, std::chrono::system_clock::duration age) {
  set_modified_at(path, std::chrono::system_clock::now() - age);
}

// Replaces the file at once, as a sync tool does: a new file beside it, renamed over it.
inline void replace_by_rename(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = path.parent_path() / ".syncing.tmp";
  write_file(temporary, bytes);
  std::filesystem::rename(temporary, path);
}

}  // namespace flipledger::store::testing
