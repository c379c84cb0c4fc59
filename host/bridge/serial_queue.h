#pragma once
// Tasks that run one after another, in the order they were posted, on the threads of an
// executor: each starts once the one before it has ended. Unlike a strand it holds nothing of
// the executor's context, so it may outlive the pool it posts to (tasks not yet run then never
// run). Thread-safe.

#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

namespace flipledger::bridge {

class SerialQueue {
 public:
  explicit SerialQueue(asio::any_io_executor executor);

  // `task` must not throw (call tasks are guarded by run_call_task).
  void post(std::function<void()> task);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace flipledger::bridge
