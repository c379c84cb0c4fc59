#pragma once
// What the host lends its services: the handle table, the worker pool, the page link and
// channels. One per application run.

#include <memory>
#include <mutex>

#include <asio/thread_pool.hpp>

#include "bridge/channels.h"
#include "bridge/page_link.h"
#include "bridge/resource_table.h"
#include "bridge/service.h"

namespace flipledger::bridge {

class HostRuntime final : public HostContext {
 public:
  explicit HostRuntime(PageLink& page) : page_(page) {}
  ~HostRuntime() override;

  ResourceTable& resources() override { return resources_; }
  // The worker pools, each started on first use.
  asio::any_io_executor executor() override;
  asio::any_io_executor network_executor() override;
  void post_to_main(std::function<void()> task) override { page_.post_to_main(std::move(task)); }
  void emit(const std::string& event, const Json& payload) override;
  Result<std::shared_ptr<Channel>> channel(const Json& argument) override;
  void pre_exit_cleanup() override { resources_.clear(); }

  // Channel messages waiting for the page's fetch.
  KeptMessages& kept_messages() { return kept_; }
  // Waits until the worker pool has run every task posted so far, and what they post in turn
  // (a pending autosave included), then joins it: every call accepted before the window closed
  // has run. Tasks posted to it afterwards never run. The network threads are left running.
  void finish_worker_tasks();
  // Lets the workers of both pools finish their current tasks and joins them; tasks posted
  // afterwards never run.
  void stop_workers();

 private:
  PageLink& page_;
  ResourceTable resources_;
  KeptMessages kept_;
  std::mutex pool_mutex_;
  std::unique_ptr<asio::thread_pool> pool_;          // started by the first executor() call
  std::unique_ptr<asio::thread_pool> network_pool_;  // by the first network_executor() call
};

}  // namespace flipledger::bridge
