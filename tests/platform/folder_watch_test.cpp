// Folder watches: every watch of the process hears through one system instance, yet each hears
// its own folder, stops on its own, and hears of events lost to the shared queue.

#include "platform/folder_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/execution.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "temp_folder.h"

namespace flipledger::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::testing::TempFolder;
using store::testing::write_file;

// The names one watch was told, in order of telling.
class Heard {
 public:
  void add(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    told_.notify_all();
  }
  // False after 20 s, far beyond the moment a change is told in.
  bool wait_for(const std::string& name) {
    std::unique_lock lock(mutex_);
    return told_.wait_for(lock, 20s, [&] { return has_locked(name); });
  }
  bool has(const std::string& name) {
    std::lock_guard lock(mutex_);
    return has_locked(name);
  }

 private:
  bool has_locked(const std::string& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
  }
  std::mutex mutex_;
  std::condition_variable told_;
  std::vector<std::string> names_;
};

FolderWatch::Changed telling(const std::shared_ptr<Heard>& heard) {
  return [heard](const std::string& name) { heard->add(name); };
}

class FolderWatchTest : public ::testing::Test {
 protected:
  std::unique_ptr<FolderWatch> watch(const fs::path& folder, const std::shared_ptr<Heard>& heard) {
    return FolderWatch::start(folder, pool_.get_executor(), telling(heard));
  }
  fs::path folder(const std::string& name) {
    const fs::path path = folder_ / name;
    fs::create_directories(path);
    return path;
  }
  // Runs what was handed to the pool before now. A telling a watch would have had of an event
  // went over together with the one another watch was seen to hear of it, so once this returns
  // what a watch has not heard it was not told.
  void settle() {
    std::promise<void> ran;
    asio::post(pool_, [&] { ran.set_value(); });
    ran.get_future().wait();
  }

  asio::thread_pool pool_{1};  // one thread: tellings run in the order they were handed over
  TempFolder folder_;
};

TEST_F(FolderWatchTest, EachWatchHearsOnlyItsOwnFolder) {
  const auto heard_a = std::make_shared<Heard>(), heard_b = std::make_shared<Heard>();
  const auto watch_a = watch(folder("a"), heard_a);
  const auto watch_b = watch(folder("b"), heard_b);
  ASSERT_TRUE(watch_a && watch_b);

  write_file(folder_ / "a/one", "1");
  write_file(folder_ / "b/two", "2");
  ASSERT_TRUE(heard_a->wait_for("one"));
  ASSERT_TRUE(heard_b->wait_for("two"));
  settle();
  EXPECT_FALSE(heard_a->has("two"));
  EXPECT_FALSE(heard_b->has("one"));
}

// The system gives one watch of a folder to the whole process: each watch of it hears, and the
// system's watch goes only with the last of them.
TEST_F(FolderWatchTest, TwoWatchesOfOneFolderEachHearAndStopOnTheirOwn) {
  const fs::path shared = folder("shared");
  const auto heard_a = std::make_shared<Heard>(), heard_b = std::make_shared<Heard>();
  auto watch_a = watch(shared, heard_a);
  auto watch_b = watch(shared, heard_b);
  ASSERT_TRUE(watch_a && watch_b);
  write_file(shared / "first", "1");
  EXPECT_TRUE(heard_a->wait_for("first"));
  EXPECT_TRUE(heard_b->wait_for("first"));

  watch_a.reset();
  write_file(shared / "second", "2");
  EXPECT_TRUE(heard_b->wait_for("second"));
  settle();
  EXPECT_FALSE(heard_a->has("second"));

  // One joining the folder's watch, then the last going, then a fresh one.
  const auto heard_c = std::make_shared<Heard>();
  auto watch_c = watch(shared, heard_c);
  ASSERT_TRUE(watch_c);
  watch_b.reset();
  write_file(shared / "third", "3");
  EXPECT_TRUE(heard_c->wait_for("third"));
  watch_c.reset();
  const auto heard_d = std::make_shared<Heard>();
  const auto watch_d = watch(shared, heard_d);
  ASSERT_TRUE(watch_d);
  write_file(shared / "fourth", "4");
  EXPECT_TRUE(heard_d->wait_for("fourth"));
  settle();
  EXPECT_FALSE(heard_b->has("third"));
  EXPECT_FALSE(heard_c->has("fourth"));
}

// A folder removed while watched and made again at the same place is a new folder: the old
// watch's stop must not end the new one's.
TEST_F(FolderWatchTest, AFolderRemovedAndMadeAgainIsWatchedAfresh) {
  const fs::path place = folder("place");
  const auto heard_old = std::make_shared<Heard>(), heard_new = std::make_shared<Heard>();
  auto watch_old = watch(place, heard_old);
  ASSERT_TRUE(watch_old);
  write_file(place / "before", "1");
  ASSERT_TRUE(heard_old->wait_for("before"));
  fs::remove_all(place);
  fs::create_directory(place);

  const auto watch_new = watch(place, heard_new);
  ASSERT_TRUE(watch_new);
  watch_old.reset();
  write_file(place / "after", "2");
  EXPECT_TRUE(heard_new->wait_for("after"));
  settle();
  EXPECT_FALSE(heard_old->has("after"));
}

TEST_F(FolderWatchTest, NothingWatchesWhatIsNoFolder) {
  write_file(folder_ / "file", "x");
  for (const fs::path& path : {folder_ / "missing", folder_ / "file"})
    EXPECT_EQ(watch(path, std::make_shared<Heard>()), nullptr) << path;
}

// More watches at once than the system gives a user instances (128 by default), of a few folders.
TEST_F(FolderWatchTest, ThousandsOfWatchesAtOnceEachHearTheirFolder) {
  constexpr int kFolders = 20, kPerFolder = 100;
  std::vector<std::shared_ptr<Heard>> heard;
  std::vector<std::unique_ptr<FolderWatch>> watches;
  for (int i = 0; i < kFolders * kPerFolder; ++i) {
    heard.push_back(std::make_shared<Heard>());
    watches.push_back(watch(folder("f" + std::to_string(i % kFolders)), heard.back()));
    ASSERT_TRUE(watches.back()) << i;
  }
  for (int f = 0; f < kFolders; ++f) write_file(folder_ / ("f" + std::to_string(f)) / ("in-" + std::to_string(f)), "x");
  for (int i = 0; i < kFolders * kPerFolder; ++i)
    ASSERT_TRUE(heard[i]->wait_for("in-" + std::to_string(i % kFolders))) << i;
}

// Watches started and stopped in quick turns from several threads while their folders change;
// afterwards a watch of each folder still hears.
TEST_F(FolderWatchTest, WatchesStartedAndStoppedQuicklyFromManyThreads) {
  constexpr int kThreads = 4, kTurns = 500;
  const fs::path shared = folder("shared");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done; ++i) write_file(shared / ("w" + std::to_string(i % 8)), "x");
  });
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, own = folder("own" + std::to_string(t))] {
      for (int i = 0; i < kTurns; ++i) {
        auto a = watch(shared, std::make_shared<Heard>());
        auto b = watch(own, std::make_shared<Heard>());
        if (!a || !b) ++failed;
      }
    });
  for (std::thread& thread : threads) thread.join();
  done = true;
  writer.join();
  EXPECT_EQ(failed, 0);

  for (const std::string name : {"shared", "own0", "own3"}) {
    const auto heard = std::make_shared<Heard>();
    const auto after = watch(folder_ / name, heard);
    ASSERT_TRUE(after);
    write_file(folder_ / name / "after", "x");
    EXPECT_TRUE(heard->wait_for("after")) << name;
  }
}

TEST_F(FolderWatchTest, AWatchMayBeStoppedFromItsOwnTelling) {
  const fs::path shared = folder("shared");
  struct Held {
    std::mutex mutex;
    std::unique_ptr<FolderWatch> watch;
  };
  const auto held = std::make_shared<Held>();
  const auto heard_self = std::make_shared<Heard>(), heard_other = std::make_shared<Heard>();
  {
    std::lock_guard lock(held->mutex);
    held->watch = FolderWatch::start(shared, pool_.get_executor(), [held, heard_self](const std::string& name) {
      std::unique_ptr<FolderWatch> stopping;
      {
        std::lock_guard lock(held->mutex);
        stopping = std::move(held->watch);
      }
      stopping.reset();
      // Heard only once the watch has stopped: a change the test makes after it sees this name
      // comes after the stop, which nothing more is told of.
      heard_self->add(name);
    });
    ASSERT_TRUE(held->watch);
  }
  const auto other = watch(shared, heard_other);
  ASSERT_TRUE(other);
  write_file(shared / "stops", "1");
  ASSERT_TRUE(heard_self->wait_for("stops"));
  ASSERT_TRUE(heard_other->wait_for("stops"));
  write_file(shared / "after", "2");
  ASSERT_TRUE(heard_other->wait_for("after"));
  settle();
  EXPECT_FALSE(heard_self->has("after"));
}

// Hands tellings on to a pool, but holds the first of them until let go: the one reader of every
// watch waits in that hand-over while the kernel's queue behind it fills.
class HoldingExecutor {
 public:
  struct Hold {
    std::promise<void> reached;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::once_flag once;
  };
  HoldingExecutor(asio::thread_pool& pool, std::shared_ptr<Hold> hold) : pool_(&pool), hold_(std::move(hold)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *pool_; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  HoldingExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  template <typename Function>
  void execute(Function function) const {
    std::call_once(hold_->once, [&] {
      hold_->reached.set_value();
      hold_->release.wait();
    });
    asio::post(*pool_, std::move(function));
  }
  friend bool operator==(const HoldingExecutor& a, const HoldingExecutor& b) noexcept {
    return a.pool_ == b.pool_ && a.hold_ == b.hold_;
  }

 private:
  asio::thread_pool* pool_;
  std::shared_ptr<Hold> hold_;
};

// The names a held reader's watches were told once it was let go: it was held in a hand-over
// while the busy folder changed past what the system keeps.
struct Overflowed {
  std::shared_ptr<Heard> held, quiet, busy;
};

#ifdef _WIN32
// Each watch has a buffer of its own (16 KiB) for the changes between two reads, and a new
// file's record holds its name: these many files with nine-letter names fill it several times.
constexpr unsigned kChangesPastTheBuffer = 2048;
std::string busy_name(unsigned i) { return "f" + std::to_string(10000000 + i); }
#else
unsigned queued_events_limit() {
  unsigned limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  return limit;
}
#endif

class FolderWatchOverflowTest : public FolderWatchTest {
 protected:
  Overflowed overflow() {
    const fs::path quiet = folder("quiet"), busy = folder("busy");
    const auto hold = std::make_shared<HoldingExecutor::Hold>();
    struct Release {  // a failed check must not leave the reader held, nor the watches' stops behind it
      std::shared_ptr<HoldingExecutor::Hold> hold;
      ~Release() {
        if (hold->release.wait_for(0s) != std::future_status::ready) hold->released.set_value();
      }
    } release{hold};
    Overflowed heard{std::make_shared<Heard>(), std::make_shared<Heard>(), std::make_shared<Heard>()};
    held_ = FolderWatch::start(folder("held"), HoldingExecutor(pool_, hold), telling(heard.held));
    watch_quiet_ = watch(quiet, heard.quiet);
    watch_busy_ = watch(busy, heard.busy);
    EXPECT_TRUE(held_ && watch_quiet_ && watch_busy_);
    if (!(held_ && watch_quiet_ && watch_busy_)) return heard;

    write_file(folder_ / "held/holds", "x");
    hold->reached.get_future().wait();
#ifdef _WIN32
    for (unsigned i = 0; i < kChangesPastTheBuffer; ++i) write_file(busy / busy_name(i), "");
#else
    // Each new file is at least a creation and a close after writing.
    for (unsigned i = 0; i < queued_events_limit(); ++i) write_file(busy / std::to_string(i), "");
#endif
    hold->released.set_value();
    return heard;
  }

  std::unique_ptr<FolderWatch> held_, watch_quiet_, watch_busy_;
};

#ifdef _WIN32
// Each folder's changes are kept apart: the watch whose changes did not fit hears that it lost
// track; the watches of other folders lost nothing.
TEST_F(FolderWatchOverflowTest, AnOverflowReachesTheWatchWhoseChangesDidNotFit) {
  const Overflowed heard = overflow();
  EXPECT_TRUE(heard.busy->wait_for(""));
  EXPECT_TRUE(heard.held->wait_for("holds"));
  write_file(folder_ / "quiet/after", "x");
  EXPECT_TRUE(heard.quiet->wait_for("after"));
  settle();
  EXPECT_FALSE(heard.held->has(""));
  EXPECT_FALSE(heard.quiet->has(""));
}
#else
// Events lost to the shared queue may have been any watch's: each hears that it lost track,
// the watches of quiet folders too.
TEST_F(FolderWatchOverflowTest, AnOverflowOfTheQueueReachesEveryWatch) {
  const Overflowed heard = overflow();
  EXPECT_TRUE(heard.held->wait_for(""));
  EXPECT_TRUE(heard.quiet->wait_for(""));
  EXPECT_TRUE(heard.busy->wait_for(""));
}
#endif

// A folder whose name is not ASCII, spaces included, is watched, and the names told are UTF-8.
TEST_F(FolderWatchTest, AFolderAndFileNamedBeyondAsciiAreToldInUtf8) {
  const std::u8string file = u8"inventar \u00e4\u00f6\u00fc \U0001F4E6.json";
  const fs::path accented = folder_.path() / fs::path(u8"Caf\u00e9 \u00fcber \u65e5\u672c");
  fs::create_directories(accented);
  const auto heard = std::make_shared<Heard>();
  const auto watching = watch(accented, heard);
  ASSERT_TRUE(watching);
  write_file(accented / fs::path(file), "x");
  EXPECT_TRUE(heard->wait_for(std::string(file.begin(), file.end())));
}

}  // namespace
}  // namespace flipledger::platform
