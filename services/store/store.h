#pragma once
// One open store: a map from text keys to JSON values, backed by one file that is rewritten
// whole by `save`, by the autosave timer, at release and at exit.
//
// Another instance of the program, or a sync tool, may write the file too. The store watches
// its folder and looks again just before every write: a store with nothing unwritten takes the
// other version in; one with changes of its own keeps the other version as a conflict copy and
// tells its listener before it writes; a version it cannot read is never taken in, and is
// replaced only by a `save` that was refused once for it (after being set aside).
//
// Two locks: `entries_mutex_` guards the content and is held for a whole file write, so no
// change lands in the middle of one; `pending_mutex_` guards the autosave slot and is never
// held while taking the entries lock. A write also holds the writers' lock of the file
// (writers_lock), taken after the entries lock, which orders it with other processes' writes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "bridge/payload.h"
#include "file_stamp.h"
#include "platform/folder_watch.h"
#include "bridge/resource_table.h"
#include "result.h"

namespace flipledger::store {

// Texts of a `save` refused because someone else changed the file: the first is followed by
// the path of the conflict copy.
inline constexpr char kChangedOutsideText[] =
    "the file was changed by another program; that version was kept as ";
inline constexpr char kNotSeenText[] =
    "the file was changed by another program since this value was made";
inline constexpr char kUnreadableOutsideText[] =
    "the file was changed by another program and cannot be read now; save again to set it "
    "aside and replace it";

class Store : public bridge::Resource, public std::enable_shared_from_this<Store> {
 public:
  using Json = bridge::Json;
  using Delay = std::chrono::milliseconds;
  // Told the outcome of every file write, with the entries lock held (a test seam).
  using WriteObserver = std::function<void(const Result<void>&)>;
  // Told every change of a key as it is applied, with the entries lock held, so changes are
  // reported in the order they land: the new value, or nullptr when the key was removed;
  // `outside` when the change came in with a version of the file that someone else wrote.
  using ChangeListener =
      std::function<void(const Store&, const std::string& key, const Json* value, bool outside)>;
  // What the store found written by someone else when it could not simply take it in.
  struct Outside {
    enum class Kind {
      conflict,    // both changed: the other version is kept in `copy`; `entries` are its content
      unreadable,  // the file cannot be read as a store now (`error`); it is left as it is
    };
    Kind kind = Kind::conflict;
    std::filesystem::path copy;
    const Json* entries = nullptr;
    std::string error;
  };
  // Told with the entries lock held, once for each version of the file.
  using OutsideListener = std::function<void(const Store&, const Outside&)>;
  // Run before every file write, with the entries lock held, while the file still holds what
  // the last write left (daily copies are taken here). It must not throw.
  using BeforeWrite = std::function<void(const std::filesystem::path&)>;

  // The lock file beside `file` that the program's writers of it take from their last look at
  // the file to the rename of their own version, so that two windows never write unseen over
  // each other.
  static std::filesystem::path writers_lock(const std::filesystem::path& file);

  // Opens the store of the file at `path`: its content is the file's object, or nothing when
  // the file is missing or cannot be read as a store. Creates nothing on disk; removes the
  // temporary files of writes that a crash cut short. Autosave timers run on `executor`, which
  // must outlive the store.
  static std::shared_ptr<Store> open(std::filesystem::path path, std::optional<Delay> autosave,
                                     asio::any_io_executor executor, WriteObserver observer = {},
                                     ChangeListener changed = {}, BeforeWrite before_write = {},
                                     OutsideListener outside = {});

  // Release: a pending autosave, or changes not yet written, are written at once; then the
  // release hook runs.
  ~Store() override;

  // Runs `read` on the entries and says whether it ran. Without `wait` it does not run while
  // another thread holds them (a write holds them for its whole file write), for a caller that
  // must never wait.
  template <class Read>
  bool read_entries(Read&& read, bool wait) const {
    std::unique_lock lock(entries_mutex_, std::defer_lock);
    if (wait) lock.lock();
    else if (!lock.try_lock()) return false;
    std::forward<Read>(read)(std::as_const(entries_));
    return true;
  }

  // Runs once the store is released, after its last write. Set before the store is shared.
  void set_release_hook(std::function<void()> hook) { release_hook_ = std::move(hook); }

  const std::filesystem::path& path() const { return path_; }
  std::optional<Delay> autosave_delay() const { return autosave_; }

  // The value under `key` (null when absent) and whether the key exists.
  std::pair<Json, bool> get(const std::string& key) const;
  bool has(const std::string& key) const;
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t size() const;

  // Refuses a value nested deeper than the store file may be (json_nesting.h), with the text
  // "the value is nested deeper than N levels".
  // `seen`: the outside version (outside_version) the value was made from. A value made before
  // a later one came in is refused with kNotSeenText; the listener merges and sets again. A
  // value set without `seen` after a version was taken in has that version kept as a conflict
  // copy before the next write replaces it.
  Result<void> set(const std::string& key, Json value, std::optional<std::uint64_t> seen = {});
  // True when the key existed.
  bool remove(const std::string& key);
  // Removes every key and gives the removed keys.
  std::vector<std::string> clear();

  // Reads the file again. Its members replace the values of their keys; with `replace_all`
  // the content becomes exactly the file's. A missing or invalid file fails and changes nothing.
  Result<void> reload(bool replace_all);

  // Stops a pending autosave and writes the file now. When someone else changed the file, it
  // takes their version in instead (nothing of its own to write), or fails once with
  // kChangedOutsideText (their version kept as a conflict copy; the next `save` writes) or
  // kUnreadableOutsideText (the next `save` sets the file aside and writes).
  Result<void> save();

  // Looks at the file now, as the folder watch does a moment after the file changes.
  void check_outside();

  // How many versions written by someone else this store has taken in or kept as conflict
  // copies.
  std::uint64_t outside_version() const { return outside_version_; }

  // The write at exit: stops a pending autosave and writes the file only when this store holds
  // changes not yet written, when there is no file yet, or when the file could not be read.
  // Another instance of the program may have written the file since this one read it; an idle
  // store must not write over that.
  Result<void> write_if_needed();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

 private:
  struct Private {};

 public:
  Store(Private, std::filesystem::path path, std::optional<Delay> autosave,
        asio::any_io_executor executor, WriteObserver observer, ChangeListener changed,
        BeforeWrite before_write, OutsideListener outside);

 private:
  enum class WriteKind { save, autosave, exit };
  enum class Found { unchanged, taken_in, conflict, unreadable, uncopied };
  struct Look {
    Found found = Found::unchanged;
    std::string detail;  // conflict: the copy's path; uncopied: why the copy failed
  };
  // After every change: write now (delay 0), or (re)start the wait of the autosave timer.
  void schedule_autosave();
  void arm_timer_locked();
  void on_timer(std::uint64_t generation);
  // Empties the autosave slot; true when a timer was pending.
  bool cancel_autosave();
  Result<void> write(WriteKind kind);
  Result<void> write_locked();
  // Told what the write replaced: a version someone else wrote after the last look is kept as a
  // conflict copy, for the listener to merge.
  Result<void> keep_replaced_locked(std::string_view replaced);
  // Compares the file with what this store last read or wrote, and takes in, keeps or reports
  // another writer's version. Entries lock held.
  Look look_outside_locked();
  void take_in_locked(Json entries);
  Look keep_other_version_locked(std::string_view bytes, const Json& entries);
  // At exit with a file it must not replace: this store's content goes to a conflict copy.
  void keep_own_version_locked();
  // Entries lock held, or the store not shared yet.
  void watch_folder();
  void file_touched();
  void on_check_timer(std::uint64_t generation);
  bool file_missing() const;
  void report_change(const std::string& key, const Json* value, bool outside = false) const;

  const std::filesystem::path path_;
  const std::optional<Delay> autosave_;
  const WriteObserver observer_;
  const ChangeListener changed_;
  const BeforeWrite before_write_;
  const OutsideListener outside_;
  std::function<void()> release_hook_;

  mutable std::mutex entries_mutex_;
  Json entries_ = Json::object();
  bool unsaved_ = false;           // changed since the last successful write
  bool set_aside_first_ = false;   // the file on disk could not be read: keep it before replacing it
  std::string buffer_;             // reused for every write
  KnownFile known_;                // the file as this store last read or wrote it
  std::optional<FileStamp> unreadable_;  // another writer's version that cannot be read
  bool unreadable_refused_ = false;      // a save was refused for it: the next one replaces it
  std::atomic<std::uint64_t> outside_version_ = 0;  // changed with the entries lock held
  bool taken_in_ = false;                // since the last write
  bool set_without_seeing_ = false;      // a set without `seen` after a version was taken in
  std::optional<std::string> conflict_copy_;  // the copy kept (as texts show it), and no save refused for it yet
  std::unique_ptr<platform::FolderWatch> watch_;

  std::mutex pending_mutex_;
  asio::steady_timer timer_;
  bool pending_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t generation_ = 0;   // tells a stale timer completion from the current wait

  // The look at the file a moment after the folder watch told of a change: a writer that
  // writes in pieces is given time to finish, but the look comes within a second.
  std::mutex check_mutex_;
  asio::steady_timer check_timer_;
  bool check_pending_ = false;
  std::chrono::steady_clock::time_point check_first_, check_deadline_;
  std::uint64_t check_generation_ = 0;
};

}  // namespace flipledger::store
