#include "store.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "store_file_reader.h"
#include "temp_folder.h"
#include "write_log.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using namespace std::chrono_literals;
using testing::read_file;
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
  store->set("inventory-data", Json::parse(R"({"nextNumber": 2, "items": []})"));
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
      store->set("n", i);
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
  store->set("a", 1);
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
  store->set("a", 1);
  EXPECT_FALSE(log.wait_for(1, 300ms));
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(log.count(), 1u);
  store->set("a", 2);
  store.reset();  // release
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(read_file(file_), "{\n  \"a\": 2\n}");
}

TEST_F(StoreTest, ReleaseWritesAPendingAutosaveAtOnce) {
  WriteLog log;
  auto store = open(std::chrono::hours(1), log);
  store->set("a", "pending");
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
  store->set("a", 1);  // the autosave fails quietly
  EXPECT_EQ(log.count(), 1u);
  EXPECT_FALSE(log.succeeded(0));
  store->set("b", 2);
  const auto saved = store->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text, "Not a directory (os error 20)");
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
  store->set("a", 1);
  EXPECT_EQ(read_file(file_), "{\"items\": [1, 2");  // untouched until the write

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(store->save().ok());
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store->save().ok());

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(file_.parent_path()))
    if (entry.path().filename().string().starts_with("inventory.json.unreadable-"))
      aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{\"items\": [1, 2");
  EXPECT_NE(said.find(aside[0].string()), std::string::npos) << said;
  EXPECT_EQ(read_file(file_), "{\n  \"a\": 1\n}");
}

TEST_F(StoreTest, ReloadMergesOrReplacesAndFailsOnABadFile) {
  WriteLog log;
  fs::create_directories(file_.parent_path());
  write_file(file_, R"({"a": 1, "b": 2})");
  auto store = open(std::nullopt, log);
  store->set("c", 3);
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
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
  EXPECT_EQ(store->entries(), (std::vector<std::pair<std::string, Json>>{{"a", 10}}));
  EXPECT_EQ(log.count(), 0u);
}

// The page's state after `n` saves: sizes vary, so a torn file cannot pass for a whole one.
Json state_number(std::int64_t n) {
  Json items = Json::array();
  for (int k = 0; k < 200 + (n % 7) * 150; ++k)
    items.push_back({{"id", "i" + std::to_string(1765700000000 + k)},
                     {"number", "ITM-" + std::to_string(k + 1)},
                     {"name", "Item " + std::to_string(n) + "/" + std::to_string(k)},
                     {"cost", k + 0.25},
                     {"status", "listed"}});
  return {{"items", items}, {"nextNumber", n}};
}

// The number of the last save a child reported as complete, reading the pipe to its end;
// -1 when it reported none.
std::int64_t last_reported(int fd) {
  std::int64_t last = -1, n = 0;
  while (::read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) last = n;
  return last;
}

// Killing a process in the middle of a storm of saves always leaves a file that reads back as
// one of the saved states, never a mix or a cut-off, and never one older than a save the
// process had seen complete. The child reports each completed save through a pipe; it is
// killed only once it has reported one, at a random moment of the storm after that.
TEST(StoreCrash, AKillDuringSavesLeavesOneWholeSavedState) {
  TempFolder folder;
  const fs::path path = folder / "inventory.json";
  {
    asio::io_context io;
    auto store = Store::open(path, std::nullopt, io.get_executor());
    store->set("inventory-data", state_number(0));
    ASSERT_TRUE(store->save().ok());
  }
  std::mt19937 random(std::random_device{}());
  std::int64_t last_seen = 0;
  for (int round = 1; round <= 8; ++round) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      // A full pipe drops reports instead of holding up the saves; a dropped one only makes
      // the parent's bound weaker.
      ::fcntl(report[1], F_SETFL, O_NONBLOCK);
      asio::io_context io;
      auto store = Store::open(path, std::nullopt, io.get_executor());
      for (std::int64_t n = round * 1000000;; ++n) {
        store->set("inventory-data", state_number(n));
        if (!store->save().ok()) ::_exit(3);
        (void)!::write(report[1], &n, sizeof n);
      }
    }
    ::close(report[1]);
    // The first completed save is the evidence that the storm is under way; a child that
    // completes none within a minute is stuck, not slow.
    pollfd first{report[0], POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 60000), 1) << "round " << round << ": no save completed";
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::int64_t completed = last_reported(report[0]);
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
    ASSERT_GE(completed, round * 1000000) << "round " << round << ": the report was cut short";

    const StoreFileContent content = read_store_file(path);
    ASSERT_EQ(content.status, StoreFileContent::Status::ok) << "round " << round << ": " << content.error;
    const std::int64_t n = content.entries["inventory-data"]["nextNumber"].get<std::int64_t>();
    EXPECT_EQ(content.entries, Json({{"inventory-data", state_number(n)}})) << "round " << round;
    EXPECT_GE(n, completed) << "round " << round << ": a completed save was lost";
    EXPECT_GE(n, last_seen);
    last_seen = n;
  }
}

}  // namespace
}  // namespace flipledger::store
