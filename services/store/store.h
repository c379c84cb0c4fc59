#pragma once
// One open store: a map from text keys to JSON values, backed by one file that is rewritten
// whole by `save`, by the autosave timer, at release and at exit.
//
// Two locks: `entries_mutex_` guards the content and is held for a whole file write, so no
// change lands in the middle of one; `pending_mutex_` guards the autosave slot and is never
// held while taking the entries lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "bridge/payload.h"
#include "bridge/resource_table.h"
#include "result.h"

namespace flipledger::store {

class Store : public bridge::Resource, public std::enable_shared_from_this<Store> {
 public:
  using Json = bridge::Json;
  using Delay = std::chrono::milliseconds;
  // Told the outcome of every file write, with the entries lock held (a test seam).
  using WriteObserver = std::function<void(const Result<void>&)>;
  // Told every change of a key as it is applied, with the entries lock held, so changes are
  // reported in the order they land: the new value, or nullptr when the key was removed.
  using ChangeListener = std::function<void(const Store&, const std::string& key, const Json* value)>;
  // Run before every file write, with the entries lock held, while the file still holds what
  // the last write left (daily copies are taken here). It must not throw.
  using BeforeWrite = std::function<void(const std::filesystem::path&)>;

  // Opens the store of the file at `path`: its content is the file's object, or nothing when
  // the file is missing or cannot be read as a store. Creates nothing on disk; removes the
  // temporary files of writes that a crash cut short. Autosave timers run on `executor`, which
  // must outlive the store.
  static std::shared_ptr<Store> open(std::filesystem::path path, std::optional<Delay> autosave,
                                     asio::any_io_executor executor, WriteObserver observer = {},
                                     ChangeListener changed = {}, BeforeWrite before_write = {});

  // Release: a pending autosave, or changes not yet written, are written at once; then the
  // release hook runs.
  ~Store() override;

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
  Result<void> set(const std::string& key, Json value);
  // True when the key existed.
  bool remove(const std::string& key);
  // Removes every key and gives the removed keys.
  std::vector<std::string> clear();

  // Reads the file again. Its members replace the values of their keys; with `replace_all`
  // the content becomes exactly the file's. A missing or invalid file fails and changes nothing.
  Result<void> reload(bool replace_all);

  // Stops a pending autosave and writes the file now.
  Result<void> save();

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
        BeforeWrite before_write);

 private:
  // After every change: write now (delay 0), or (re)start the wait of the autosave timer.
  void schedule_autosave();
  void arm_timer_locked();
  void on_timer(std::uint64_t generation);
  // Empties the autosave slot; true when a timer was pending.
  bool cancel_autosave();
  Result<void> write();
  bool file_missing() const;
  void report_change(const std::string& key, const Json* value) const;

  const std::filesystem::path path_;
  const std::optional<Delay> autosave_;
  const WriteObserver observer_;
  const ChangeListener changed_;
  const BeforeWrite before_write_;
  std::function<void()> release_hook_;

  mutable std::mutex entries_mutex_;
  Json entries_ = Json::object();
  bool unsaved_ = false;           // changed since the last successful write
  bool set_aside_first_ = false;   // the file on disk could not be read: keep it before replacing it
  std::string buffer_;             // reused for every write

  std::mutex pending_mutex_;
  asio::steady_timer timer_;
  bool pending_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t generation_ = 0;   // tells a stale timer completion from the current wait
};

}  // namespace flipledger::store
