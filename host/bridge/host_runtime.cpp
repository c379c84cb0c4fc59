#include "bridge/host_runtime.h"

#include <algorithm>
#include <thread>

#include "bridge/page_scripts.h"

namespace flipledger::bridge {

namespace {

// Two update checks and a download may wait at once without queueing behind each other.
constexpr unsigned kNetworkThreads = 3;

asio::thread_pool* started(std::mutex& mutex, const std::unique_ptr<asio::thread_pool>& pool) {
  std::lock_guard lock(mutex);
  return pool.get();
}

// Joined outside the lock: a finishing task may still ask for an executor.
void stop_and_join(asio::thread_pool* pool) {
  if (!pool) return;
  pool->stop();
  pool->join();
}

}  // namespace

// The handles go first: what they hold (a store's timers) is bound to the pools.
HostRuntime::~HostRuntime() {
  resources_.clear();
  stop_workers();
}

asio::any_io_executor HostRuntime::executor() {
  std::lock_guard lock(pool_mutex_);
  if (!pool_)
    pool_ = std::make_unique<asio::thread_pool>(std::max(2u, std::thread::hardware_concurrency()));
  return pool_->get_executor();
}

asio::any_io_executor HostRuntime::network_executor() {
  std::lock_guard lock(pool_mutex_);
  if (!network_pool_) network_pool_ = std::make_unique<asio::thread_pool>(kNetworkThreads);
  return network_pool_->get_executor();
}

void HostRuntime::finish_worker_tasks() {
  // Without stop(), join() returns once the pool has no work left.
  if (auto* pool = started(pool_mutex_, pool_)) pool->join();
}

void HostRuntime::stop_workers() {
  stop_and_join(started(pool_mutex_, network_pool_));
  stop_and_join(started(pool_mutex_, pool_));
}

void HostRuntime::emit(const std::string& event, const Json& payload) {
  page_.run_script(emit_event_script(event, payload));
}

Result<std::shared_ptr<Channel>> HostRuntime::channel(const Json& argument) {
  auto id = parse_channel_argument(argument);
  if (!id) return id.error();
  return std::shared_ptr<Channel>(std::make_shared<PageChannel>(*id, page_, kept_));
}

}  // namespace flipledger::bridge
