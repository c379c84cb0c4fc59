#include "bridge/serial_queue.h"

#include <deque>
#include <mutex>
#include <utility>

// After the standard headers, as in call_task.cpp: asio picks its allocator from their macros.
#include <asio/post.hpp>

namespace flipledger::bridge {

struct SerialQueue::State {
  explicit State(asio::any_io_executor e) : executor(std::move(e)) {}

  // Runs the tasks until none is left; one drain at a time, so they never overlap.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) {
          draining = false;
          return;
        }
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  asio::any_io_executor executor;
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool draining = false;
};

SerialQueue::SerialQueue(asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(executor))) {}

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (state_->draining) return;
    state_->draining = true;
  }
  asio::post(state_->executor, [state = state_] { state->drain(); });
}

}  // namespace flipledger::bridge
