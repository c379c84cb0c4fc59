// The store's file on Windows, with real files: replacing it while other programs hold it, a
// read-only file, names beyond ASCII, paths beyond MAX_PATH, and the writers' lock.

#include <windows.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "conflict_copy.h"
#include "durable_file.h"
#include "file_stamp.h"
#include "platform/file_lock.h"
#include "platform/files_win.h"
#include "regular_file.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

std::set<std::wstring> names_in(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
  return names;
}

// Another program's handle of the file, closed when it goes out of scope or when told.
class Holder {
 public:
  Holder(const fs::path& path, DWORD share)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { release(); }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (HANDLE h = handle_.exchange(INVALID_HANDLE_VALUE); h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  std::string read_from_start() const {
    SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    char bytes[256];
    DWORD n = 0;
    if (!ReadFile(handle_, bytes, sizeof bytes, &n, nullptr)) return "read failed";
    return std::string(bytes, n);
  }

 private:
  std::atomic<HANDLE> handle_;
};

// Counts the retries of held files, and runs `on_first` at the first one.
class RetryWatch {
 public:
  explicit RetryWatch(std::function<void()> on_first = {}) {
    platform::set_retry_observer([this, on_first = std::move(on_first)](DWORD) {
      if (retries_++ == 0 && on_first) on_first();
    });
  }
  ~RetryWatch() { platform::set_retry_observer({}); }
  int retries() const { return retries_; }

 private:
  std::atomic<int> retries_{0};
};

Result<void> keep_nothing(std::string_view) { return {}; }

// What a save finds when another program holds the file: shared for deletion it is replaced
// at once (the holder goes on reading the old version); held otherwise, the save waits for the
// holder, and fails with the system's text, the old file whole, when the holder stays.
TEST(DurableFileWin, AFileHeldByAnotherProgram) {
  const struct {
    const char* what;
    DWORD share;
    bool released_at_first_retry;
    bool saved;
  } cases[] = {
      {"read, sharing reading and deletion", FILE_SHARE_READ | FILE_SHARE_DELETE, false, true},
      {"read, sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, true},
      {"read, sharing reading only, let go in a moment", FILE_SHARE_READ, true, true},
      {"not shared at all, let go in a moment", 0, true, true},
      {"read, sharing reading only, held", FILE_SHARE_READ, false, false},
      {"not shared at all, held", 0, false, false},
  };
  for (const auto& c : cases) {
    for (const bool keeping : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (keeping ? ", keeping what it replaces" : ""));
      TempFolder folder;
      const fs::path target = folder / "inventory.json";
      write_file(target, "old");
      Holder holder(target, c.share);
      ASSERT_TRUE(holder.open());
      RetryWatch watch([&] {
        if (c.released_at_first_retry) holder.release();
      });
      std::string replaced = "(not told)";
      const KeepReplaced keep = [&](std::string_view bytes) -> Result<void> {
        replaced = bytes;
        return {};
      };
      const auto result = replace_file_durably(target, "new", keeping ? keep : KeepReplaced{});
      if (c.saved) {
        ASSERT_TRUE(result.ok()) << result.error().text;
        EXPECT_EQ(read_file(target), "new");
        if (keeping) EXPECT_EQ(replaced, "old");
        if (c.released_at_first_retry) {
          EXPECT_GT(watch.retries(), 0);
        } else {
          EXPECT_EQ(holder.read_from_start(), "old");
        }
      } else {
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().text.ends_with(" (os error 32)") || result.error().text.ends_with(" (os error 5)"))
            << result.error().text;
        EXPECT_GT(watch.retries(), 1);
        holder.release();
        EXPECT_EQ(read_file(target), "old");
      }
      holder.release();
      EXPECT_EQ(names_in(folder.path()), std::set<std::wstring>{L"inventory.json"});
    }
  }
}

// A file the user made read-only is not replaced, and the refusal comes at once.
TEST(DurableFileWin, AReadOnlyFileIsNotReplaced) {
  TempFolder folder;
  const fs::path target = folder / "inventory.json";
  write_file(target, "old");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  RetryWatch watch;
  for (const bool keeping : {false, true}) {
    const auto result = replace_file_durably(target, "new", keeping ? KeepReplaced(keep_nothing) : KeepReplaced{});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().text.ends_with(" (os error 5)")) << result.error().text;
  }
  EXPECT_EQ(watch.retries(), 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(folder.path()), std::set<std::wstring>{L"inventory.json"});
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Folder and file names with letters beyond ASCII and spaces, and a path beyond MAX_PATH, are
// written, read, stamped, set aside and copied like any other.
TEST(DurableFileWin, NamesBeyondAsciiAndPathsBeyondMaxPath) {
  TempFolder folder;
  fs::path deep = folder.path();
  while (deep.native().size() < 300) deep /= L"un dossier très profond";
  const fs::path targets[] = {folder.path() / fs::path(u8"Données de vente/inventaire été.json"),
                              deep / fs::path(u8"inventaire été.json")};
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    const auto written = replace_file_durably(target, "{\"a\": 1}");
    ASSERT_TRUE(written.ok()) << written.error().text;
    const auto again = replace_file_durably(target, "{\"a\": 2}", keep_nothing);
    ASSERT_TRUE(again.ok()) << again.error().text;
    const RegularFile file = read_regular_file(target, 1 << 20);
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.bytes, "{\"a\": 2}");
    const FileStamp stamp = stamp_of(target);
    EXPECT_TRUE(stamp.exists);
    EXPECT_EQ(stamp.size, 8u);
    EXPECT_NE(stamp.inode, 0u);

    const auto copy = keep_conflict_copy(target, "theirs");
    ASSERT_TRUE(copy.ok()) << copy.error().text;
    EXPECT_EQ(read_regular_file(*copy, 1 << 20).bytes, "theirs");
    // A path the page is shown has the system's separators.
    EXPECT_NE(copy->string().find("\\backups\\inventaire \xC3\xA9t\xC3\xA9-conflict-"), std::string::npos)
        << copy->string();

    const auto aside = set_file_aside(target);
    ASSERT_TRUE(aside.ok() && aside->has_value());
    EXPECT_FALSE(stamp_of(target).exists);
    EXPECT_EQ(read_regular_file(**aside, 1 << 20).bytes, "{\"a\": 2}");
  }
}

// The file as a store knows it: a replacement is a file of another identity, and a change in
// place a file of another size or time.
TEST(DurableFileWin, StampsTellVersionsApart) {
  TempFolder folder;
  const fs::path target = folder / "inventory.json";
  ASSERT_TRUE(replace_file_durably(target, "one").ok());
  const FileStamp first = stamp_of(target);
  ASSERT_TRUE(replace_file_durably(target, "two").ok());
  const FileStamp second = stamp_of(target);
  EXPECT_TRUE(first.exists && second.exists);
  EXPECT_NE(first.inode, second.inode);
  EXPECT_EQ(first.device, second.device);
  EXPECT_NE(first.changed_ns, 0);
  EXPECT_FALSE(stamp_of(folder / "missing.json").exists);
}

// A folder where the file should be is neither read nor replaced.
TEST(DurableFileWin, AFolderInThePlaceOfTheFile) {
  TempFolder folder;
  const fs::path target = folder / "inventory.json";
  fs::create_directory(target);
  const RegularFile read = read_regular_file(target, 1 << 20);
  EXPECT_FALSE(read.ok());
  EXPECT_FALSE(read.missing());
  EXPECT_FALSE(replace_file_durably(target, "x", keep_nothing).ok());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(read_regular_file(folder / "missing.json", 1 << 20).missing());
}

// A new file is never put over one another writer made first.
TEST(DurableFileWin, CreatingNeverReplaces) {
  TempFolder folder;
  const fs::path target = folder / "copy.json";
  const auto first = create_file_durably(target, "first", 0600);
  ASSERT_TRUE(first.ok() && *first);
  const auto second = create_file_durably(target, "second", 0600);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(names_in(folder.path()), std::set<std::wstring>{L"copy.json"});
}

// A temporary file goes only when no process has its writer's id any more and it is old.
TEST(DurableFileWin, OnlyAbandonedTemporariesAreRemoved) {
  TempFolder folder;
  const fs::path target = folder / "inventory.json";
  // Process ids are multiples of four; this one is never given out.
  const std::string gone = std::to_string(0xFFFFFFF0u);
  const std::string self = std::to_string(GetCurrentProcessId());
  const struct {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
      {".inventory.json.tmp-" + gone + "-0", true, true},
      {".inventory.json.tmp-" + gone + "-1.replaced", true, true},
      {".inventory.json.tmp-" + gone + "-2", false, false},
      {".inventory.json.tmp-" + self + "-3", true, false},
  };
  for (const auto& c : cases) {
    write_file(folder / c.name, "part");
    if (!c.old) continue;
    HANDLE file = CreateFileW((folder / c.name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
    ticks.QuadPart -= 2ull * 3600 * 10'000'000;  // two hours
    const FILETIME earlier{ticks.LowPart, ticks.HighPart};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &earlier));
    CloseHandle(file);
  }
  remove_stale_temporaries(target);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
}

// The writers' lock waits for another holder, in this process as in another.
TEST(DurableFileWin, TheWritersLockWaitsForItsHolder) {
  TempFolder folder;
  const fs::path lock_file = folder / ".inventory.json.lock";
  auto first = platform::FileLock::acquire(lock_file, 0600);
  ASSERT_TRUE(first.ok()) << first.error().text;
  std::atomic<bool> taken{false};
  std::thread second([&] {
    auto lock = platform::FileLock::acquire(lock_file, 0600);
    taken = lock.ok();
  });
  // The second holder is shown waiting by a try of the lock's range that fails.
  HANDLE probe = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  EXPECT_FALSE(LockFileEx(probe, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
  EXPECT_FALSE(taken);
  { auto released = std::move(*first); }
  second.join();
  EXPECT_TRUE(taken);
  CloseHandle(probe);

  fs::create_directory(folder / "a folder");
  const auto refused = platform::FileLock::acquire(folder / "a folder", 0600);
  ASSERT_FALSE(refused.ok());
}

}  // namespace
}  // namespace flipledger::store
