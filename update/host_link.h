#pragma once
// The host as a pending update's clean-up reaches it. The thread that waits for an install may
// finish while the program closes; the updater cuts the link at its exit notification, before
// the host goes, and each update holds the link only weakly, so that thread never reaches a
// host that is gone.

#include <mutex>

#include "bridge/service.h"

namespace flipledger::update {

class HostLink {
 public:
  explicit HostLink(bridge::HostContext& host) : host_(&host) {}

  // Runs the host's pre-exit clean-up; false, doing nothing, once the link is cut.
  bool pre_exit_cleanup() {
    std::lock_guard lock(mutex_);
    if (!host_) return false;
    host_->pre_exit_cleanup();
    return true;
  }

  // From now on nothing reaches the host; waits for a clean-up that is running.
  void cut() {
    std::lock_guard lock(mutex_);
    host_ = nullptr;
  }

 private:
  std::mutex mutex_;
  bridge::HostContext* host_;
};

}  // namespace flipledger::update
