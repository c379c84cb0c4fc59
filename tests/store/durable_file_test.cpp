#include "durable_file.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <set>

#include <gtest/gtest.h>

#include "other_processes.h"
#include "platform/path_text.h"
#include "system_text.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using platform::utf8_of;
using testing::read_file;
using testing::set_modified;
using testing::system_text;
using testing::TempFolder;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(utf8_of(entry.path().filename()));
  return names;
}

// "inventory.json.unreadable-" and a UTC date and time such as 20261214T061500Z.
bool is_set_aside_name(const std::string& name) {
  const std::string prefix = "inventory.json.unreadable-";
  if (!name.starts_with(prefix)) return false;
  const std::string stamp = name.substr(prefix.size());
  if (stamp.size() != 16 || stamp[8] != 'T' || stamp[15] != 'Z') return false;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (!std::isdigit(static_cast<unsigned char>(stamp[i]))) return false;
  return true;
}

TEST(DurableFile, CreatesMissingFoldersAndWritesTheExactBytes) {
  TempFolder folder;
  const fs::path target = folder / "a/b/inventory.json";
  ASSERT_TRUE(replace_file_durably(target, "{\n  \"a\": 1\n}").ok());
  EXPECT_EQ(read_file(target), "{\n  \"a\": 1\n}");
  ASSERT_TRUE(replace_file_durably(target, "{}").ok());
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"inventory.json"});
}

TEST(DurableFile, KeepsPermissionsAndWritesThroughALink) {
  if (!testing::kMakesLinks) GTEST_SKIP() << testing::kNoLinksReason;
  TempFolder folder;
  const fs::path real = folder / "real.json";
  write_file(real, "old");
  fs::permissions(real, fs::perms(0600));
  fs::create_symlink(real, folder / "inventory.json");
  ASSERT_TRUE(replace_file_durably(folder / "inventory.json", "new").ok());
  EXPECT_TRUE(fs::is_symlink(folder / "inventory.json"));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
}

TEST(DurableFile, AFolderThatCannotBeMadeGivesTheSystemsText) {
  TempFolder folder;
  write_file(folder / "plain-file", "x");
  const auto result = replace_file_durably(folder / "plain-file/sub/inventory.json", "{}");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, system_text("Not a directory (os error 20)", 267 /* ERROR_DIRECTORY */));
  const auto too_long = replace_file_durably(folder / (std::string(300, 'n') + ".json"), "{}");
  ASSERT_FALSE(too_long.ok());
  // Windows says ERROR_INVALID_NAME; Wine finds no such file.
  EXPECT_EQ(too_long.error().text, system_text("File name too long (os error 36)", testing::kUnderWine ? 2 : 123));
}

// A write that fails part-way (here at the file-size limit, as on a full disk) leaves the old
// file whole and no temporary file behind.
TEST(DurableFile, AWriteFailingPartWayLeavesTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit to set on a process, nor fork to set it in a child";
#else
  TempFolder folder;
  const fs::path target = folder / "inventory.json";
  write_file(target, "{\"old\": true}");
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto result = replace_file_durably(target, std::string(1 << 16, 'x'));
    const std::string text = result.ok() ? "ok" : result.error().text;
    (void)!::write(pipe_ends[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  char text[256];
  const ssize_t n = ::read(pipe_ends[0], text, sizeof text);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(std::string(text, n > 0 ? n : 0), "File too large (os error 27)");
  EXPECT_EQ(read_file(target), "{\"old\": true}");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"inventory.json"});
#endif
}

TEST(DurableFile, SetAsideMovesOnlyARegularFile) {
  TempFolder folder;
  const fs::path target = folder / "inventory.json";
  auto nothing = set_file_aside(target);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing->has_value());

  write_file(target, "not json");
  auto first = set_file_aside(target);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(is_set_aside_name(utf8_of(first->value().filename()))) << utf8_of(first->value());
  EXPECT_EQ(read_file(first->value()), "not json");
  EXPECT_FALSE(fs::exists(target));

  // A second one within the same second gets a name of its own.
  write_file(target, "also not json");
  auto second = set_file_aside(target);
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_NE(second->value(), first->value());
  EXPECT_EQ(read_file(first->value()), "not json");
  EXPECT_EQ(read_file(second->value()), "also not json");

  fs::create_directory(target);
  auto a_folder = set_file_aside(target);
  ASSERT_TRUE(a_folder.ok());
  EXPECT_FALSE(a_folder->has_value());
  EXPECT_TRUE(fs::is_directory(target));
}

// A temporary file goes only when its writer has ended AND it is over an hour old: a writer in
// another PID namespace, or on another computer sharing the folder, looks ended from here.
TEST(DurableFile, OnlyAbandonedTemporariesAreRemoved) {
  const testing::OtherProcesses processes;
  ASSERT_NE(processes.ended(), 0u);
  ASSERT_NE(processes.running(), 0u);
  const std::string gone = std::to_string(processes.ended()), alive = std::to_string(processes.running());
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    std::string name;
    std::chrono::minutes age;
    bool removed;  // by each of the two clean-ups
  } cases[] = {
      {"ended, two hours old", ".inventory.json.tmp-" + gone + "-0", 120min, true},
      {"ended, just written", ".inventory.json.tmp-" + gone + "-1", 0min, false},
      {"ended, 59 minutes old", ".inventory.json.tmp-" + gone + "-2", 59min, false},
      {"still running, two hours old", ".inventory.json.tmp-" + alive + "-0", 120min, false},
      {"not a writer's name", ".inventory.json.tmp-x-0", 120min, false},
      {"not a temporary file", "inventory.json", 120min, false},
  };
  for (const bool whole_folder : {false, true}) {
    TempFolder folder;
    for (const auto& c : cases) {
      write_file(folder / c.name, "{\"half");
      set_modified(folder / c.name, c.age);
    }
    // An old folder of that name is no file to remove.
    fs::create_directory(folder / (".inventory.json.tmp-" + gone + "-9"));
    set_modified(folder / (".inventory.json.tmp-" + gone + "-9"), 2h);
    if (whole_folder)
      remove_stale_temporaries_in(folder.path());
    else
      remove_stale_temporaries(folder / "inventory.json");
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(folder / c.name), c.removed) << c.what << (whole_folder ? " (folder)" : "");
    EXPECT_TRUE(fs::is_directory(folder / (".inventory.json.tmp-" + gone + "-9")));
  }

  // The folder's clean-up takes the temporary files of every file in it.
  TempFolder folder;
  const std::vector<std::string> names = {".inventory-2026-12-14.json.tmp-" + gone + "-0",
                                          "..inventory-2026-12-14.json.items.tmp-" + gone + "-3"};
  for (const auto& name : names) {
    write_file(folder / name, "{");
    set_modified(folder / name, 2h);
  }
  remove_stale_temporaries(folder / "inventory.json");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>(names.begin(), names.end()));
  remove_stale_temporaries_in(folder.path());
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{});
}

// A new file is written whole under its name, with exactly the permissions asked for, and
// never over a file that is there already.
TEST(DurableFile, CreatingNeverReplacesAFile) {
  TempFolder folder;
  const fs::path target = folder / "copy.json";
#ifdef _WIN32
  // Windows has no permission bits: a new file takes its folder's access list.
  auto created = create_file_durably(target, "{\"a\": 1}", 0600);
  ASSERT_TRUE(created.ok()) << created.error().text;
  EXPECT_TRUE(*created);
#else
  const mode_t old_mask = ::umask(022);
  for (const unsigned mode : {0600u, 0640u, 0666u}) {
    fs::remove(target);
    auto created = create_file_durably(target, "{\"a\": 1}", mode);
    ASSERT_TRUE(created.ok()) << created.error().text;
    EXPECT_TRUE(*created);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode);  // the umask neither widens nor narrows it
  }
  ::umask(old_mask);
#endif
  EXPECT_EQ(read_file(target), "{\"a\": 1}");

  auto again = create_file_durably(target, "{\"b\": 2}", 0600);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(target), "{\"a\": 1}");
  auto no_folder = create_file_durably(folder / "missing" / "copy.json", "{}", 0600);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().text, system_text("No such file or directory (os error 2)", 3 /* ERROR_PATH_NOT_FOUND */));

  // A link in its place is not written through either.
  if (!testing::kMakesLinks) GTEST_SKIP() << testing::kNoLinksReason;
  fs::create_symlink(folder / "elsewhere.json", folder / "link.json");
  auto through_link = create_file_durably(folder / "link.json", "{}", 0600);
  ASSERT_TRUE(through_link.ok());
  EXPECT_FALSE(*through_link);
  EXPECT_FALSE(fs::exists(folder / "elsewhere.json"));
  EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"copy.json", "link.json"}));
}

}  // namespace
}  // namespace flipledger::store
