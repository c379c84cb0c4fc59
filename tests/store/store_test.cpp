#include "store.h"

#include <algorithm>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "other_processes.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "store_file_reader.h"
#include "system_text.h"
#include "temp_folder.h"
#include "write_log.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using namespace std::chrono_literals;
using platform::utf8_of;
using testing::read_file;
using testing::system_text;
using testing::TempFolder;
using testing::WriteLog;
using testing::write_file;

class StoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<Store> open(std::optional<Store::Delay> autosave, WriteLog& log,
                              const fs::path& path) {
    return Store::open(path, autosave, pool_.get_executor(), log.observer());
  }
  std::shared_ptr<Store> open(std::optional<Store::Delay> autosave, WriteLog& log) {
    return open(autosave, log, file_);
  }

  asio::thread_pool pool_{2};
  TempFolder folder_;
  const fs::path file_ = folder_ / "com.quorvex.flipledger/inventory.json";
};

TEST_F(StoreTest, OpeningReadsTheFileAndCreatesNothing) {
  WriteLog log;
  {
    auto store = open(200ms, log);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(store->get("inventory-data"), std::make_pair(Json(nullptr), false));
  }
  EXPECT_FALSE(fs::exists(file_.parent_path()));  // released unchanged: nothing written
  EXPECT_EQ(log.count(), 0u);

  fs::create_directories(file_.parent_path());
  write_file(file_, R"({"a": {"z": 1, "b": null}, "n": null})");
  auto store = open(200ms, log);
  EXPECT_EQ(store->get("a"), std::make_pair(Json::parse(R"({"b": null, "z": 1})"), true));
  EXPECT_EQ(store->get("n"), std::make_pair(Json(nullptr), true));
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "n"}));
}

TEST_F(StoreTest, SetThenSaveWritesOnceAndTheTimerNever) {
  WriteLog log;
  auto store = open(200ms, log);
  EXPECT_TRUE(store->set("inventory-data", Json::parse(R"({"nextNumber": 2, "items": []})")));
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(read_file(file_),
            "{\n  \"inventory-data\": {\n    \"items\": [],\n    \"nextNumber\": 2\n  }\n}");
  EXPECT_FALSE(log.wait_for(2, 500ms));
}

// Three changes 150 ms apart with a 200 ms delay: one write, one delay after the third. A run
// whose sleeps overslept the delay (a busy machine) proves nothing and is tried again.
TEST_F(StoreTest, ChangesCloserThanTheDelayGiveOneWriteAfterTheLast) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const fs::path path = folder_ / ("attempt-" + std::to_string(attempt) + ".json");
    WriteLog log;
    auto store = open(200ms, log, path);
    WriteLog::Clock::time_point before_last, after_previous;
    bool gaps_below_delay = true;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        std::this_thread::sleep_for(150ms);
        gaps_below_delay = gaps_below_delay && WriteLog::Clock::now() - after_previous < 190ms;
      }
      before_last = WriteLog::Clock::now();
      EXPECT_TRUE(store->set("n", i));
      after_previous = WriteLog::Clock::now();
    }
    if (!gaps_below_delay) continue;
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_GE(log.time_of(0) - before_last, 200ms);
    EXPECT_EQ(read_file(path), "{\n  \"n\": 2\n}");
    EXPECT_FALSE(log.wait_for(2, 400ms));
    return;
  }
  GTEST_SKIP() << "the machine was too busy to keep changes 150 ms apart";
}

TEST_F(StoreTest, DelayZeroWritesInsideEveryChange) {
  WriteLog log;
  auto store = open(0ms, log);
  EXPECT_TRUE(store->set("a", 1));
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(read_file(file_), "{\n  \"a\": 1\n}");
  EXPECT_FALSE(store->remove("absent"));
  EXPECT_EQ(log.count(), 1u);
  EXPECT_TRUE(store->remove("a"));
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(read_file(file_), "{}");
  EXPECT_TRUE(store->clear().empty());
  EXPECT_EQ(log.count(), 3u);
}

TEST_F(StoreTest, WithoutAutosaveOnlySaveReleaseAndExitWrite) {
  WriteLog log;
  auto store = open(std::nullopt, log);
  EXPECT_TRUE(store->set("a", 1));
  EXPECT_FALSE(log.wait_for(1, 300ms));
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(log.count(), 1u);
  EXPECT_TRUE(store->set("a", 2));
  store.reset();  // release
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(read_file(file_), "{\n  \"a\": 2\n}");
}

TEST_F(StoreTest, ReleaseWritesAPendingAutosaveAtOnce) {
  WriteLog log;
  auto store = open(std::chrono::hours(1), log);
  EXPECT_TRUE(store->set("a", "pending"));
  EXPECT_EQ(log.count(), 0u);
  store.reset();
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(read_file(file_), "{\n  \"a\": \"pending\"\n}");
}

TEST_F(StoreTest, AFailedSaveKeepsEverythingForTheNextWrite) {
  WriteLog log;
  write_file(folder_ / "blocker", "a file where a folder should be");
  const fs::path path = folder_ / "blocker/inventory.json";
  auto store = open(0ms, log, path);
  EXPECT_TRUE(store->set("a", 1));  // the autosave fails quietly
  EXPECT_EQ(log.count(), 1u);
  EXPECT_FALSE(log.succeeded(0));
  EXPECT_TRUE(store->set("b", 2));
  const auto saved = store->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text, system_text("Not a directory (os error 20)", 267 /* ERROR_DIRECTORY */));
  EXPECT_EQ(store->size(), 2u);

  fs::remove(folder_ / "blocker");
  store.reset();  // release: the unsaved entries are written now
  EXPECT_EQ(read_file(path), "{\n  \"a\": 1,\n  \"b\": 2\n}");
}

TEST_F(StoreTest, AnUnreadableFileIsSetAsideBeforeTheFirstWrite) {
  WriteLog log;
  fs::create_directories(file_.parent_path());
  write_file(file_, "{\"items\": [1, 2");  // cut short
  auto store = open(std::nullopt, log);
  EXPECT_EQ(store->size(), 0u);
  EXPECT_TRUE(store->set("a", 1));
  EXPECT_EQ(read_file(file_), "{\"items\": [1, 2");  // untouched until the write

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(store->save().ok());
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store->save().ok());

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(file_.parent_path()))
    if (utf8_of(entry.path().filename()).starts_with("inventory.json.unreadable-"))
      aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{\"items\": [1, 2");
  EXPECT_NE(said.find(utf8_of(aside[0])), std::string::npos) << said;
  EXPECT_EQ(read_file(file_), "{\n  \"a\": 1\n}");
}

// A value `levels` arrays deep, built without recursion.
Json nested_value(std::size_t levels) {
  Json value = 0;
  for (std::size_t i = 0; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

// A file too deep or with a number beyond the doubles opens as an empty store, and is set
// aside by the first write; nothing on the way recurses without bound.
TEST_F(StoreTest, HostileFilesOpenEmptyAndAreSetAside) {
  const std::pair<const char*, std::string> files[] = {
      {"deep", "{\"inventory-data\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"huge number", R"({"inventory-data": {"items": [], "nextNumber": 1e400}})"},
      {"long whole number", "{\"n\": 1" + std::string(399, '0') + "}"},
  };
  for (const auto& [what, bytes] : files) {
    TempFolder folder;
    const fs::path path = folder / "inventory.json";
    write_file(path, bytes);
    WriteLog log;
    auto store = open(std::nullopt, log, path);
    EXPECT_EQ(store->size(), 0u) << what;
    EXPECT_TRUE(store->set("inventory-data", Json::parse(R"({"items": [], "nextNumber": 1})"))) << what;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store->save().ok()) << what;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path), "{\n  \"inventory-data\": {\n    \"items\": [],\n    \"nextNumber\": 1\n  }\n}")
        << what;
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      if (utf8_of(entry.path().filename()).starts_with("inventory.json.unreadable-"))
        aside.push_back(read_file(entry.path()));
    EXPECT_EQ(aside, std::vector<std::string>{bytes}) << what;
  }
}

TEST_F(StoreTest, AValueNestedDeeperThanTheFileMayBeIsRefused) {
  WriteLog log;
  auto store = open(0ms, log);
  const auto refused = store->set("deep", nested_value(100000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "the value is nested deeper than 255 levels");
  EXPECT_FALSE(store->set("deep", nested_value(256)).ok());
  EXPECT_FALSE(store->has("deep"));
  EXPECT_EQ(log.count(), 0u);

  // The deepest value it takes is written and read back whole.
  ASSERT_TRUE(store->set("deep", nested_value(255)).ok());
  ASSERT_TRUE(store->save().ok());
  const StoreFileContent content = read_store_file(file_);
  ASSERT_EQ(content.status, StoreFileContent::Status::ok) << content.error;
  EXPECT_EQ(content.entries["deep"], nested_value(255));
}

// Two instances of the program on one file: the one that changed nothing must not write its
// old content back over the other's saved work, at exit or at release.
TEST_F(StoreTest, AnIdleStoreDoesNotWriteOverAnotherStoresWork) {
  fs::create_directories(file_.parent_path());
  write_file(file_, R"({"inventory-data": "before"})");
  WriteLog log_a, log_b;
  auto a = open(200ms, log_a);
  auto b = open(200ms, log_b);
  EXPECT_TRUE(a->set("inventory-data", "from a"));
  ASSERT_TRUE(a->save().ok());
  const std::string saved = read_file(file_);

  ASSERT_TRUE(b->write_if_needed().ok());  // the write at exit
  b.reset();                               // and the release after it
  EXPECT_EQ(log_b.count(), 0u);
  EXPECT_EQ(read_file(file_), saved);

  // Changes this store has not written are written at exit.
  EXPECT_TRUE(a->set("inventory-data", "later"));
  ASSERT_TRUE(a->write_if_needed().ok());
  EXPECT_EQ(read_file(file_), "{\n  \"inventory-data\": \"later\"\n}");
  EXPECT_EQ(log_a.count(), 2u);
  ASSERT_TRUE(a->write_if_needed().ok());
  EXPECT_EQ(log_a.count(), 2u) << "written already";

  // With no file yet, the exit writes one: a first run leaves "{}" behind.
  fs::remove(file_);
  WriteLog log_c;
  auto c = open(200ms, log_c, folder_ / "new/inventory.json");
  ASSERT_TRUE(c->write_if_needed().ok());
  EXPECT_EQ(read_file(folder_ / "new/inventory.json"), "{}");

  // A file that could not be read is set aside and replaced then, changed or not.
  write_file(file_, "[1, 2");
  WriteLog log_d;
  auto d = open(200ms, log_d);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(d->write_if_needed().ok());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(file_), "{}");
}

TEST_F(StoreTest, AReadOnlyFileMakesSaveFailAndStaysAsItWas) {
  fs::create_directories(file_.parent_path());
  write_file(file_, R"({"a": "kept"})");
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  WriteLog log;
  auto store = open(std::nullopt, log);
  EXPECT_TRUE(store->set("a", "new"));
  const auto saved = store->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text, system_text("Permission denied (os error 13)", 5 /* ERROR_ACCESS_DENIED */));
  EXPECT_EQ(read_file(file_), R"({"a": "kept"})");
  EXPECT_EQ(store->get("a"), std::make_pair(Json("new"), true));

  fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(read_file(file_), "{\n  \"a\": \"new\"\n}");
#ifdef _WIN32
  // Windows keeps one read-only flag in place of the permissions; the save left it cleared.
  EXPECT_NE(fs::status(file_).permissions() & fs::perms::owner_write, fs::perms::none);
#else
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif
}

// Temporary files of saves that a crash cut short go when the store is opened, but only those
// whose writing process has ended: a live one may belong to another instance mid-save.
TEST_F(StoreTest, OpeningRemovesTheTemporaryFilesOfEndedWriters) {
  const testing::OtherProcesses processes;
  ASSERT_NE(processes.ended(), 0u);
  ASSERT_NE(processes.running(), 0u);
  const std::string gone = std::to_string(processes.ended()), alive = std::to_string(processes.running()),
                    self = std::to_string(platform::current_process_id());
  fs::create_directories(file_.parent_path());
  const fs::path folder = file_.parent_path();
  const std::vector<std::string> stale = {".inventory.json.tmp-" + gone + "-0", ".inventory.json.tmp-" + gone + "-17"};
  const std::vector<std::string> kept = {
      ".inventory.json.tmp-" + alive + "-0",  // a process that still runs
      ".inventory.json.tmp-" + self + "-3",   // this one
      ".other.json.tmp-" + gone + "-0",       // another store's
      ".inventory.json.tmp-x-0",              // not a writer's name
      "inventory.json.tmp-" + gone + "-0",
  };
  // All of them from a crash two hours ago (a fresh one may be a writer's elsewhere).
  for (const auto& name : stale) write_file(folder / name, "{\"half");
  for (const auto& name : kept) write_file(folder / name, "{}");
  for (const auto& entry : fs::directory_iterator(folder))
    testing::set_modified(entry.path(), 2h);
  WriteLog log;
  auto store = open(std::nullopt, log);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(utf8_of(entry.path().filename()));
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
}

TEST_F(StoreTest, ReloadMergesOrReplacesAndFailsOnABadFile) {
  WriteLog log;
  fs::create_directories(file_.parent_path());
  write_file(file_, R"({"a": 1, "b": 2})");
  auto store = open(std::nullopt, log);
  EXPECT_TRUE(store->set("c", 3));
  write_file(file_, R"({"a": 10})");
  ASSERT_TRUE(store->reload(false).ok());
  EXPECT_EQ(store->entries(), (std::vector<std::pair<std::string, Json>>{
                                  {"a", 10}, {"b", 2}, {"c", 3}}));
  ASSERT_TRUE(store->reload(true).ok());
  EXPECT_EQ(store->entries(), (std::vector<std::pair<std::string, Json>>{{"a", 10}}));

  write_file(file_, "[]");
  const auto invalid = store->reload(true);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().text, "invalid type: sequence, expected a map");
  fs::remove(file_);
  const auto missing = store->reload(false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, system_text("No such file or directory (os error 2)", 2 /* ERROR_FILE_NOT_FOUND */));
  EXPECT_EQ(store->entries(), (std::vector<std::pair<std::string, Json>>{{"a", 10}}));
  EXPECT_EQ(log.count(), 0u);
}

}  // namespace
}  // namespace flipledger::store
