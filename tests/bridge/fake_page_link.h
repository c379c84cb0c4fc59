#pragma once
// A page that records the scripts the host runs in it; main-thread tasks run at once.

#include <mutex>
#include <string>
#include <vector>

#include "bridge/page_link.h"

namespace flipledger::bridge {

class FakePageLink final : public PageLink {
 public:
  void run_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  void post_to_main(std::function<void()> task) override { task(); }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

}  // namespace flipledger::bridge
