#pragma once
// Counts a store's file writes as they happen (through the store's write observer), so that
// autosave tests count writes instead of guessing from the file.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "store.h"

namespace flipledger::store::testing {

class WriteLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Must outlive the store it is given to: the store reports its release write too.
  Store::WriteObserver observer() {
    return [this](const Result<void>& result) {
      std::lock_guard lock(mutex_);
      writes_.push_back({Clock::now(), result.ok()});
      changed_.notify_all();
    };
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return writes_.size();
  }

  // Waits until at least `n` writes happened; false after `timeout`.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= n; });
  }

  Clock::time_point time_of(std::size_t i) {
    std::lock_guard lock(mutex_);
    return writes_.at(i).time;
  }

  bool succeeded(std::size_t i) {
    std::lock_guard lock(mutex_);
    return writes_.at(i).ok;
  }

 private:
  struct Write {
    Clock::time_point time;
    bool ok;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Write> writes_;
};

}  // namespace flipledger::store::testing
