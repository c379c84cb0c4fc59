#pragma once
// A stand-in for the host in service tests: a real worker pool and resource table, and a queue
// of main-thread tasks that the test runs itself (the test thread plays the main thread).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include <asio/thread_pool.hpp>

#include "bridge/resource_table.h"
#include "bridge/service.h"

namespace flipledger::testing {

class FakeHost : public bridge::HostContext {
 public:
  ~FakeHost() override { pool_.join(); }

  bridge::ResourceTable& resources() override { return resources_; }
  asio::any_io_executor executor() override { return pool_.get_executor(); }
  // These services wait on no network.
  asio::any_io_executor network_executor() override { return pool_.get_executor(); }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    main_tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  void emit(const std::string&, const bridge::Json&) override {}
  Result<std::shared_ptr<bridge::Channel>> channel(const bridge::Json&) override {
    return Error{"no channels here"};
  }
  void pre_exit_cleanup() override {}

  // Runs the main-thread tasks posted so far, in order; returns how many ran.
  int run_main_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(main_tasks_);
    }
    for (auto& t : tasks) t();
    return static_cast<int>(tasks.size());
  }

  // Waits (bounded) for a main-thread task, then runs the queue.
  int run_main_tasks_when_posted() {
    {
      std::unique_lock lock(mutex_);
      posted_.wait_for(lock, std::chrono::seconds(10), [&] { return !main_tasks_.empty(); });
    }
    return run_main_tasks();
  }

 private:
  asio::thread_pool pool_{2};
  bridge::ResourceTable resources_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> main_tasks_;
};

// Collects the one reply of a call.
class ReplySlot {
 public:
  bridge::Respond respond() {
    return [p = promise_](bridge::Reply r) { p->set_value(std::move(r)); };
  }
  bool ready() const {
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Waits (bounded) for the reply; a missing reply fails the calling test's expectations.
  std::optional<bridge::Reply> wait() {
    if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return std::nullopt;
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<bridge::Reply>> promise_ =
      std::make_shared<std::promise<bridge::Reply>>();
  std::future<bridge::Reply> future_ = promise_->get_future();
};

}  // namespace flipledger::testing
