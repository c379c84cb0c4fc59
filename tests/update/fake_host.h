/*
 * Lets a service run without a window or a page. The service turns a channel argument into a
 * RecordingChannel through FakeHost::channel and sends to it, and the test fetches the same object
 * with recorded under the same string. The channel's mutex lets the test read while a worker is
 * still sending.
 */
#pragma once
// A HostContext for service tests: a real resource table and worker pool; channels and
// events are recorded, and the pre-exit clean-up is counted.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "bridge/resource_table.h"
#include "bridge/service.h"

namespace flipledger::update::fixtures {

// Each message is stored as a value and as text under one lock, so the same index in both lists
// means the same message.
class RecordingChannel : public bridge::Channel {
 public:
  void send(bridge::Payload message) override {
    std::lock_guard lock(mutex_);
    // std::get throws when the payload holds something other than Json, so send records JSON
    // messages only.
    messages_.push_back(std::get<bridge::Json>(message));
    texts_.push_back(messages_.back().dump());
  }
  void send_ordered(const nlohmann::ordered_json& message) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(message);
    // The text is taken from the ordered message, not from the converted copy, so it keeps the
    // member order whatever Json does with it.
    texts_.push_back(message.dump());
  }
  void finish() override {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  std::vector<bridge::Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The messages as JSON text, members in the order they were sent.
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bridge::Json> messages_;
  std::vector<std::string> texts_;
  bool finished_ = false;
};

class FakeHost : public bridge::HostContext {
 public:
  bridge::ResourceTable& resources() override { return resources_; }
  asio::any_io_executor executor() override { return pool_.get_executor(); }
  asio::any_io_executor network_executor() override { return network_pool_.get_executor(); }
  // The task runs at once on the calling thread, so the caller must not hold a lock the task
  // needs.
  void post_to_main(std::function<void()> task) override { task(); }
  void emit(const std::string&, const bridge::Json&) override {}
  Result<std::shared_ptr<bridge::Channel>> channel(const bridge::Json& argument) override {
    if (!argument.is_string() || !argument.get<std::string>().starts_with("__CHANNEL__:"))
      return Error{"invalid channel"};
    std::lock_guard lock(mutex_);
    auto& channel = channels_[argument.get<std::string>()];
    if (!channel) channel = std::make_shared<RecordingChannel>();
    return std::shared_ptr<bridge::Channel>(channel);
  }
  void pre_exit_cleanup() override {
    ++cleanups;
    resources_.clear();
  }

  // Takes the full "__CHANNEL__:" string, and gives null if the service has not asked for that
  // channel yet.
  std::shared_ptr<RecordingChannel> recorded(const std::string& name) {
    std::lock_guard lock(mutex_);
    return channels_[name];
  }

  std::atomic<int> cleanups{0};

 private:
  bridge::ResourceTable resources_;
  // Declared after resources_, so the pools are destroyed, and their threads joined, before the
  // table their tasks may use.
  asio::thread_pool pool_{2};
  asio::thread_pool network_pool_{2};
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels_;
};

}  // namespace flipledger::update::fixtures
