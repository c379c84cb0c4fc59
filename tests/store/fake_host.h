#pragma once
// A host for service tests: a real handle table and worker pool, events recorded, and calls
// made as the bridge makes them (an Invocation answered once through Respond).

#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <asio/thread_pool.hpp>

#include "bridge/resource_table.h"
#include "bridge/service.h"

namespace flipledger::store::testing {

class FakeHost : public bridge::HostContext {
 public:
  bridge::ResourceTable& resources() override { return table_; }
  asio::any_io_executor executor() override { return pool_.get_executor(); }
  // The store waits on no network.
  asio::any_io_executor network_executor() override { return pool_.get_executor(); }
  void post_to_main(std::function<void()> task) override { task(); }
  void emit(const std::string& event, const bridge::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  Result<std::shared_ptr<bridge::Channel>> channel(const bridge::Json&) override {
    return Error{"no channels here"};
  }
  void pre_exit_cleanup() override { table_.clear(); }

  std::vector<std::pair<std::string, bridge::Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Stops the workers before the table goes, as the host does at exit.
  ~FakeHost() override {
    table_.clear();
    pool_.join();
  }

 private:
  asio::thread_pool pool_{2};
  bridge::ResourceTable table_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, bridge::Json>> events_;
};

// Calls `service` with the operation "SERVICE.OPERATION" and waits for its reply. The arguments
// travel as JSON text, as from the page, so 5 arrives as an unsigned number.
inline bridge::Reply call(bridge::Service& service, const std::string& operation,
                          bridge::Json args = bridge::Json::object()) {
  bridge::Invocation invocation;
  invocation.command = service.name() + "." + operation;
  invocation.operation = operation;
  invocation.args = bridge::Json::parse(args.dump());
  auto promise = std::make_shared<std::promise<bridge::Reply>>();
  auto reply = promise->get_future();
  if (!service.handle(std::move(invocation),
                      [promise](bridge::Reply r) { promise->set_value(std::move(r)); }))
    return bridge::Reply::error("no such operation");
  return reply.get();
}

inline const bridge::Json& json_of(const bridge::Reply& reply) {
  return std::get<bridge::Json>(reply.body);
}

}  // namespace flipledger::store::testing
