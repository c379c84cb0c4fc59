#include "bridge/host_runtime.h"

#include <algorithm>
#include <thread>

#include "bridge/page_scripts.h"

namespace flipledger::bridge {

HostRuntime::~HostRuntime() { stop_workers(); }

asio::any_io_executor HostRuntime::executor() {
  std::lock_guard lock(pool_mutex_);
  if (!pool_)
    pool_ = std::make_unique<asio::thread_pool>(std::max(2u, std::thread::hardware_concurrency()));
  return pool_->get_executor();
}

void HostRuntime::stop_workers() {
  asio::thread_pool* pool;
  {
    std::lock_guard lock(pool_mutex_);
    pool = pool_.get();
  }
  if (!pool) return;
  // Joined outside the lock: a finishing task may still ask for the executor.
  pool->stop();
  pool->join();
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
