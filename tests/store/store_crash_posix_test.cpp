// A store killed in the middle of its saves, on POSIX: the child that saves is a fork of the
// test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "store.h"
#include "store_file_reader.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using testing::TempFolder;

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
    EXPECT_TRUE(store->set("inventory-data", state_number(0)));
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
        if (!store->set("inventory-data", state_number(n)).ok()) ::_exit(4);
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
