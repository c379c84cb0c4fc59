// A store's file written by someone else while the store is open: another instance of the
// program, or a sync tool that renames its new copy over the file or writes it in pieces.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "conflict_copy.h"
#include "platform/file_descriptor.h"
#include "file_stamp.h"
#include "regular_file.h"
#include "store.h"
#include "temp_folder.h"
#include "write_log.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using namespace std::chrono_literals;
using testing::read_file;
using testing::replace_by_rename;
using testing::TempFolder;
using testing::WriteLog;
using testing::write_file;

// What a store told its listeners, in order.
class Heard {
 public:
  struct Change {
    std::string key;
    std::optional<Json> value;  // nothing: removed
    bool outside;
    bool operator==(const Change&) const = default;
  };
  struct Found {
    Store::Outside::Kind kind;
    fs::path copy;
    Json entries;
    std::string error;
  };

  Store::ChangeListener changes() {
    return [this](const Store&, const std::string& key, const Json* value, bool outside) {
      std::lock_guard lock(mutex_);
      changes_.push_back({key, value ? std::optional(*value) : std::nullopt, outside});
      told_.notify_all();
    };
  }
  Store::OutsideListener outside() {
    return [this](const Store&, const Store::Outside& found) {
      std::lock_guard lock(mutex_);
      found_.push_back({found.kind, found.copy, found.entries ? *found.entries : Json(), found.error});
      told_.notify_all();
    };
  }

  // Waits until something outside was told (a change from outside, or a finding); false after
  // 5 s, far beyond the second within which the folder watch looks.
  bool wait_outside(std::size_t findings_or_changes = 1) {
    std::unique_lock lock(mutex_);
    return told_.wait_for(lock, 5s, [&] { return outside_count() >= findings_or_changes; });
  }
  std::vector<Change> changes_from_outside() {
    std::lock_guard lock(mutex_);
    std::vector<Change> out;
    std::copy_if(changes_.begin(), changes_.end(), std::back_inserter(out), [](const Change& c) { return c.outside; });
    return out;
  }
  std::vector<Found> found() {
    std::lock_guard lock(mutex_);
    return found_;
  }

 private:
  std::size_t outside_count() const {
    return found_.size() + std::count_if(changes_.begin(), changes_.end(), [](const Change& c) { return c.outside; });
  }
  std::mutex mutex_;
  std::condition_variable told_;
  std::vector<Change> changes_;
  std::vector<Found> found_;
};

std::vector<fs::path> conflict_copies(const fs::path& file) {
  std::vector<fs::path> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(file.parent_path() / "backups", ignored))
    if (entry.path().filename().string().starts_with("inventory-conflict-")) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

class StoreOutsideTest : public ::testing::Test {
 protected:
  StoreOutsideTest() {
    fs::create_directories(file_.parent_path());
    write_file(file_, R"({"inventory-data": {"items": [], "nextNumber": 1}, "kept": true, "gone": 1})");
  }
  std::shared_ptr<Store> open(Heard& heard, WriteLog& log, std::optional<Store::Delay> autosave = std::nullopt) {
    return Store::open(file_, autosave, pool_.get_executor(), log.observer(), heard.changes(), {},
                       heard.outside());
  }

  asio::thread_pool pool_{2};
  TempFolder folder_;
  const fs::path file_ = folder_ / "com.quorvex.flipledger/inventory.json";
};

// A store with nothing unwritten takes the new file in as soon as it is renamed over the old
// one: every changed key is told, unchanged keys are not, and nothing is written.
TEST_F(StoreOutsideTest, AnIdleStoreTakesInAFileRenamedOverIt) {
  Heard heard;
  WriteLog log;
  auto store = open(heard, log, 200ms);
  const std::string theirs = R"({"inventory-data": {"items": [{"id": "i1"}], "nextNumber": 2}, "kept": true, "new": "x"})";
  replace_by_rename(file_, theirs);
  ASSERT_TRUE(heard.wait_outside(3));

  EXPECT_EQ(heard.changes_from_outside(),
            (std::vector<Heard::Change>{
                {"inventory-data", Json::parse(R"({"items": [{"id": "i1"}], "nextNumber": 2})"), true},
                {"new", Json("x"), true},
                {"gone", std::nullopt, true}}));
  EXPECT_EQ(store->get("new"), std::make_pair(Json("x"), true));
  EXPECT_FALSE(store->has("gone"));
  EXPECT_EQ(store->outside_version(), 1u);
  EXPECT_TRUE(heard.found().empty());
  store->check_outside();  // looking again finds nothing new
  EXPECT_EQ(heard.changes_from_outside().size(), 3u);

  // The exit has nothing of its own to write over their file; a save writes their entries.
  ASSERT_TRUE(store->write_if_needed().ok());
  EXPECT_EQ(read_file(file_), theirs);
  EXPECT_EQ(log.count(), 0u);
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(Json::parse(read_file(file_)), Json::parse(theirs));
  EXPECT_TRUE(conflict_copies(file_).empty());
}

// The look just before a write catches what the watch has not told (its executor never runs
// here): a store with nothing unwritten takes it in at `save` and writes nothing over it; one
// with changes keeps the other version first.
TEST_F(StoreOutsideTest, TheLookBeforeEveryWrite) {
  asio::io_context idle;
  Heard heard;
  WriteLog log;
  auto store = Store::open(file_, std::nullopt, idle.get_executor(), log.observer(), heard.changes(), {},
                           heard.outside());
  const std::string theirs = R"({"inventory-data": "theirs"})";
  write_file(file_, theirs);  // in place, as a plain editor writes
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(store->get("inventory-data"), std::make_pair(Json("theirs"), true));
  EXPECT_EQ(read_file(file_), theirs);
  EXPECT_EQ(log.count(), 0u);

  ASSERT_TRUE(store->set("inventory-data", "mine").ok());
  const std::string again = R"({"inventory-data": "theirs again"})";
  write_file(file_, again);
  EXPECT_FALSE(store->save().ok());
  ASSERT_EQ(conflict_copies(file_).size(), 1u);
  EXPECT_EQ(read_file(conflict_copies(file_)[0]), again);
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(read_file(file_), "{\n  \"inventory-data\": \"mine\"\n}");
}

// Both changed: the other version is kept as a conflict copy and told with its entries; the
// next save is refused once (the page merges), the one after writes; the copy stays.
TEST_F(StoreOutsideTest, WhenBothChangedTheOtherVersionIsKeptAndTheSaveRefusedOnce) {
  Heard heard;
  WriteLog log;
  auto store = open(heard, log);
  ASSERT_TRUE(store->set("inventory-data", "mine").ok());
  const std::string theirs = R"({"inventory-data": "theirs", "kept": true})";
  replace_by_rename(file_, theirs);

  const auto refused = store->save();  // whether the watch or the save saw it first
  ASSERT_FALSE(refused.ok());
  const auto copies = conflict_copies(file_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(refused.error().text, kChangedOutsideText + copies[0].string());
  EXPECT_EQ(read_file(copies[0]), theirs);
  EXPECT_EQ(read_file(file_), theirs);
  const auto found = heard.found();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Store::Outside::Kind::conflict);
  EXPECT_EQ(found[0].copy, copies[0]);
  EXPECT_EQ(found[0].entries, Json::parse(theirs));
  EXPECT_EQ(store->get("inventory-data"), std::make_pair(Json("mine"), true));
  EXPECT_TRUE(heard.changes_from_outside().empty());

  // The merge comes back made from that version, and is written.
  const auto version = store->outside_version();
  EXPECT_EQ(version, 1u);
  ASSERT_TRUE(store->set("inventory-data", "merged", version).ok());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(read_file(file_), "{\n  \"gone\": 1,\n  \"inventory-data\": \"merged\",\n  \"kept\": true\n}");
  EXPECT_EQ(conflict_copies(file_).size(), 1u);
}

// A value made before the latest outside version came in is refused; one set without saying
// what it was made from has the version taken in kept as a copy before it replaces it (a page
// that does not merge never overwrites silently).
TEST_F(StoreOutsideTest, ValuesMadeWithoutTheLatestOutsideVersion) {
  Heard heard;
  WriteLog log;
  auto store = open(heard, log);
  const std::string theirs = R"({"inventory-data": "theirs"})";
  replace_by_rename(file_, theirs);
  store->check_outside();
  ASSERT_EQ(store->outside_version(), 1u);

  const auto stale = store->set("inventory-data", "made from the old file", 0);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().text, kNotSeenText);
  EXPECT_EQ(store->get("inventory-data"), std::make_pair(Json("theirs"), true));

  ASSERT_TRUE(store->set("inventory-data", "blind").ok());
  ASSERT_TRUE(store->save().ok());
  const auto copies = conflict_copies(file_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), theirs);
  ASSERT_EQ(heard.found().size(), 1u);
  EXPECT_EQ(read_file(file_), "{\n  \"inventory-data\": \"blind\"\n}");

  // Once written, later blind sets are this store's own work again: no further copies.
  ASSERT_TRUE(store->set("inventory-data", "later").ok());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(conflict_copies(file_).size(), 1u);
}

// A file cut short (a sync tool mid-write, a crash of the other program) is never taken in and
// never written over by autosave or exit; a save is refused once, the next one sets the file
// aside and writes. When the file becomes readable again first, it is taken in as usual.
TEST_F(StoreOutsideTest, ATornOutsideFileIsNeitherTakenInNorOverwritten) {
  const std::string torn = R"({"inventory-data": {"items": [{"id": "i1")";
  {
    Heard heard;
    WriteLog log;
    auto store = open(heard, log, 0ms);
    write_file(file_, torn);
    ASSERT_TRUE(heard.wait_outside());
    const auto found = heard.found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, Store::Outside::Kind::unreadable);
    EXPECT_FALSE(found[0].error.empty());
    EXPECT_TRUE(store->has("gone"));

    ASSERT_TRUE(store->set("inventory-data", "mine").ok());  // autosave at once: held back
    const auto refused = store->save();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, kUnreadableOutsideText);
    EXPECT_EQ(read_file(file_), torn);
    EXPECT_EQ(log.count(), 0u);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store->save().ok());
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
      if (entry.path().filename().string().starts_with("inventory.json.unreadable-"))
        aside.push_back(read_file(entry.path()));
    EXPECT_EQ(aside, std::vector<std::string>{torn});
    EXPECT_EQ(store->get("inventory-data"), std::make_pair(Json("mine"), true));
    EXPECT_EQ(heard.found().size(), 1u) << "one version, told once";
  }
  {
    // Unwritten changes at exit while the file cannot be read: the file stays as it is and
    // this store's version goes to a conflict copy.
    Heard heard;
    WriteLog log;
    auto store = open(heard, log);
    ASSERT_TRUE(store->set("inventory-data", "unwritten").ok());
    write_file(file_, torn);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store->write_if_needed().ok());
    store.reset();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(file_), torn);
    const auto copies = conflict_copies(file_);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(read_file(copies[0]).find("\"unwritten\""), std::string::npos);
  }
  {
    // Readable again before anyone saved: taken in.
    Heard heard;
    WriteLog log;
    auto store = open(heard, log);  // opens empty: the file is torn
    write_file(file_, R"({"inventory-data": "whole"})");
    ASSERT_TRUE(heard.wait_outside());
    EXPECT_EQ(store->get("inventory-data"), std::make_pair(Json("whole"), true));
  }
}

// The store's own writes, however quick, are never taken for someone else's.
TEST_F(StoreOutsideTest, OwnWritesAreNotMistakenForOutsideOnes) {
  Heard heard;
  WriteLog log;
  auto store = open(heard, log, 0ms);
  for (int n = 0; n < 20; ++n) {
    ASSERT_TRUE(store->set("inventory-data", n).ok());
    ASSERT_TRUE(store->save().ok());
    store->check_outside();
  }
  EXPECT_EQ(log.count(), 40u);
  EXPECT_TRUE(heard.changes_from_outside().empty());
  EXPECT_TRUE(heard.found().empty());
  EXPECT_EQ(store->outside_version(), 0u);
  EXPECT_TRUE(conflict_copies(file_).empty());
}

// Two instances on one file, as two windows are: each change of one reaches the other, and
// when both change at once neither loses anything.
TEST_F(StoreOutsideTest, TwoStoresOnOneFile) {
  Heard heard_a, heard_b;
  WriteLog log_a, log_b;
  auto a = open(heard_a, log_a, 200ms);
  auto b = open(heard_b, log_b, 200ms);
  ASSERT_TRUE(a->set("inventory-data", "a1").ok());
  ASSERT_TRUE(a->save().ok());
  ASSERT_TRUE(heard_b.wait_outside());
  EXPECT_EQ(b->get("inventory-data"), std::make_pair(Json("a1"), true));

  ASSERT_TRUE(a->set("inventory-data", "a2").ok());
  ASSERT_TRUE(b->set("inventory-data", "b2", b->outside_version()).ok());
  ASSERT_TRUE(a->save().ok());
  ASSERT_FALSE(b->save().ok());
  ASSERT_EQ(heard_b.found().size(), 1u);
  EXPECT_EQ(heard_b.found()[0].entries["inventory-data"], "a2");
  ASSERT_TRUE(b->set("inventory-data", "a2+b2", b->outside_version()).ok());
  ASSERT_TRUE(b->save().ok());
  ASSERT_TRUE(heard_a.wait_outside());
  EXPECT_EQ(a->get("inventory-data"), std::make_pair(Json("a2+b2"), true));
  EXPECT_TRUE(heard_a.found().empty());
}

// Something that does not take the writers' lock (a sync tool) renames its version over the
// file after the store's look and before its rename: that version is kept and told of.
TEST_F(StoreOutsideTest, AVersionLandingAfterTheLookIsKeptAsAConflictCopy) {
  Heard heard;
  WriteLog log;
  const std::string theirs = R"({"inventory-data": "theirs"})";
  bool landed = false;
  auto store = Store::open(file_, std::nullopt, pool_.get_executor(), log.observer(), heard.changes(),
                           [&](const fs::path&) {
                             if (!std::exchange(landed, true)) replace_by_rename(file_, theirs);
                           },
                           heard.outside());
  ASSERT_TRUE(store->set("inventory-data", "mine").ok());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(read_file(file_), "{\n  \"gone\": 1,\n  \"inventory-data\": \"mine\",\n  \"kept\": true\n}");
  const auto copies = conflict_copies(file_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), theirs);
  const auto found = heard.found();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Store::Outside::Kind::conflict);
  EXPECT_EQ(found[0].copy, copies[0]);
  EXPECT_EQ(found[0].entries, Json::parse(theirs));
  EXPECT_EQ(store->outside_version(), 1u);
}

// Whether a process is waiting for the lock of the file with inode `inode`, as the kernel lists
// the locks and their waiters.
bool someone_waits_for_lock_of(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string tail = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(tail) != std::string::npos) return true;
  return false;
}

// Another window of the program has looked at the file and holds the writers' lock while it
// renames its version over the file: this store's save waits, then sees that version.
TEST_F(StoreOutsideTest, AWriteWaitsForAnotherWindowsLookAndRename) {
  Heard heard;
  WriteLog log;
  auto store = open(heard, log);
  ASSERT_TRUE(store->set("inventory-data", "mine").ok());
  const fs::path lock_file = Store::writers_lock(file_);
  const FileDescriptor other(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(other.valid());
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  struct stat lock_info {};
  ASSERT_EQ(::fstat(other.get(), &lock_info), 0);

  auto saving = std::async(std::launch::async, [&] { return store->save(); });
  // Until the save has ended, or waits for the lock.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (saving.wait_for(0s) != std::future_status::ready && !someone_waits_for_lock_of(lock_info.st_ino)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the save neither ended nor waited";
    std::this_thread::sleep_for(1ms);
  }
  const std::string theirs = R"({"inventory-data": "theirs"})";
  replace_by_rename(file_, theirs);
  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);

  // Neither version is lost: theirs is kept and the save refused once, then mine is written.
  const auto refused = saving.get();
  ASSERT_FALSE(refused.ok()) << "the save wrote while another window held the lock";
  const auto copies = conflict_copies(file_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), theirs);
  EXPECT_EQ(refused.error().text, kChangedOutsideText + copies[0].string());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(Json::parse(read_file(file_))["inventory-data"], "mine");
}

// Lets a reader stuck in opening the FIFO at `path` go on, so that a test that failed ends.
void release_fifo_readers(const fs::path& path) {
  for (int i = 0; i < 8; ++i) ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
}

// A FIFO at the file (or a device) is no store file: the store opens, looks and saves without
// waiting for a writer that never comes, and tells why it cannot read it.
TEST_F(StoreOutsideTest, AFifoAtTheFileIsRefusedWithoutWaiting) {
  Heard heard;
  WriteLog log;
  const fs::path fifo_file = file_.parent_path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo_file.c_str(), 0600), 0);
  auto opening = std::async(std::launch::async, [&] {
    return Store::open(fifo_file, std::nullopt, pool_.get_executor(), log.observer());
  });
  if (opening.wait_for(60s) != std::future_status::ready) {
    release_fifo_readers(fifo_file);
    opening.wait();
    FAIL() << "opening waited on a FIFO";
  }
  const auto on_fifo = opening.get();
  EXPECT_EQ(on_fifo->size(), 0u);
  const auto reloaded = on_fifo->reload(true);
  ASSERT_FALSE(reloaded.ok());
  EXPECT_EQ(reloaded.error().text, kNotRegularText);

  // One renamed over the file of an open store, which the folder watch looks at.
  auto store = open(heard, log);
  ASSERT_TRUE(store->set("inventory-data", "mine").ok());
  const fs::path arriving = file_.parent_path() / ".arriving";
  ASSERT_EQ(::mkfifo(arriving.c_str(), 0600), 0);
  fs::rename(arriving, file_);
  auto looking = std::async(std::launch::async, [&] {
    store->check_outside();
    return store->save();
  });
  if (looking.wait_for(60s) != std::future_status::ready) {
    release_fifo_readers(file_);
    looking.wait();
    FAIL() << "the store waited on a FIFO";
  }
  const auto refused = looking.get();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, kUnreadableOutsideText);
  ASSERT_FALSE(heard.found().empty());
  EXPECT_EQ(heard.found()[0].kind, Store::Outside::Kind::unreadable);
  EXPECT_EQ(heard.found()[0].error, kNotRegularText);
  ASSERT_TRUE(store->save().ok());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_EQ(Json::parse(read_file(file_))["inventory-data"], "mine");
}

// Conflict copies are as private as the file, whatever the umask: the folder 0700 (made so, or
// narrowed), each copy with the file's permissions; the writers' lock file too.
TEST(ConflictCopy, IsAsPrivateAsTheFile) {
  TempFolder folder;
  const fs::path file = folder / "inventory.json";
  write_file(file, "{}");
  const mode_t umask_before = ::umask(022);
  fs::create_directory(folder / "backups");
  fs::permissions(folder / "backups", fs::perms(0755));
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640)}) {
    fs::permissions(file, mode);
    auto copy = keep_conflict_copy(file, "theirs");
    ASSERT_TRUE(copy.ok()) << copy.error().text;
    EXPECT_EQ(fs::status(folder / "backups").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(*copy).permissions(), mode) << copy->string();
  }
  fs::permissions(file, fs::perms(0600));
  asio::thread_pool pool(1);
  auto store = Store::open(file, std::nullopt, pool.get_executor());
  ASSERT_TRUE(store->set("a", 1).ok());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(fs::status(Store::writers_lock(file)).permissions(), fs::perms(0600));
  ::umask(umask_before);
}

TEST(ConflictCopy, NeverReplacesAnotherCopy) {
  TempFolder folder;
  const fs::path file = folder / "inventory.json";
  const auto moment = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + 19h + 5min + 7s;
  std::vector<std::string> names;
  for (const char* bytes : {"one", "two", "three"}) {
    auto copy = keep_conflict_copy(file, bytes, moment);
    ASSERT_TRUE(copy.ok()) << copy.error().text;
    EXPECT_EQ(read_file(*copy), bytes);
    names.push_back(copy->filename());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"inventory-conflict-2026-12-14-190507.json",
                                             "inventory-conflict-2026-12-14-190507-2.json",
                                             "inventory-conflict-2026-12-14-190507-3.json"}));
  write_file(folder / "blocker", "");
  const auto failed = keep_conflict_copy(folder / "blocker/inventory.json", "x", moment);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "Not a directory (os error 20)");
}

// A stamp taken in the same moment as the file's last change cannot vouch for the content;
// an older one can, until anything in it differs.
TEST(KnownFile, TrustsOnlyStampsOlderThanTheClockResolution) {
  FileStamp stamp{true, 1, 2, 3, 1'000'000'000'000'000'000, 1'000'000'000'000'000'000};
  const auto changed_at = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000'000));
  const KnownFile fresh(stamp, "{}", changed_at + 100ms);
  const KnownFile settled(stamp, "{}", changed_at + 5s);
  EXPECT_TRUE(fresh.may_differ(stamp));
  EXPECT_FALSE(settled.may_differ(stamp));
  for (auto field : {&FileStamp::device, &FileStamp::inode, &FileStamp::size}) {
    FileStamp other = stamp;
    other.*field += 1;
    EXPECT_TRUE(settled.may_differ(other));
  }
  FileStamp touched = stamp;
  touched.changed_ns += 1;
  EXPECT_TRUE(settled.may_differ(touched));
  EXPECT_TRUE(settled.may_differ(FileStamp{}));
}

}  // namespace
}  // namespace flipledger::store
