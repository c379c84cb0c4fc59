#pragma once
// The queue of tasks posted to the main thread, shared by each system's event loop: tasks run
// in the order posted, whatever thread posted them, and at most one wake-up of the loop is
// asked for until the queue is drained, so a flood of posts costs one.

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace flipledger::platform {

class MainTaskQueue {
 public:
  // Adds a task; true when the loop must be woken to drain the queue.
  bool push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (wakeup_pending_) return false;
    wakeup_pending_ = true;
    return true;
  }

  // The loop could not be woken: the next push asks again.
  void wakeup_failed() {
    std::lock_guard lock(mutex_);
    wakeup_pending_ = false;
  }

  // Whether tasks wait; a loop that starts late wakes itself for them.
  bool has_tasks() {
    std::lock_guard lock(mutex_);
    return !tasks_.empty();
  }

  // Runs every task posted so far, on the calling (main) thread.
  void drain() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
      wakeup_pending_ = false;
    }
    for (auto& task : batch) task();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakeup_pending_ = false;
};

}  // namespace flipledger::platform
