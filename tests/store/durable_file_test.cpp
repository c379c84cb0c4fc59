#include "durable_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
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
  TempFolder folder;
  const fs::path real = folder / "real.json";
  write_file(real, "old");
  ::chmod(real.c_str(), 0600);
  fs::create_symlink(real, folder / "inventory.json");
  ASSERT_TRUE(replace_file_durably(folder / "inventory.json", "new").ok());
  EXPECT_TRUE(fs::is_symlink(folder / "inventory.json"));
  EXPECT_EQ(read_file(real), "new");
  struct stat info {};
  ::stat(real.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(DurableFile, AFolderThatCannotBeMadeGivesTheSystemsText) {
  TempFolder folder;
  write_file(folder / "plain-file", "x");
  const auto result = replace_file_durably(folder / "plain-file/sub/inventory.json", "{}");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "Not a directory (os error 20)");
  const auto too_long = replace_file_durably(folder / (std::string(300, 'n') + ".json"), "{}");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().text, "File name too long (os error 36)");
}

// A write that fails part-way (here at the file-size limit, as on a full disk) leaves the old
// file whole and no temporary file behind.
TEST(DurableFile, AWriteFailingPartWayLeavesTheOldFile) {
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
  EXPECT_TRUE(is_set_aside_name(first->value().filename())) << first->value();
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

}  // namespace
}  // namespace flipledger::store
