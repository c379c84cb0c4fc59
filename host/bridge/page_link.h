#pragma once
// The host's only ways into a running page, implemented by the platform layer. Both members
// may be called from any thread; the platform moves the work to the thread that owns the
// web view.

#include <functional>
#include <string>

namespace flipledger::bridge {

class PageLink {
 public:
  virtual ~PageLink() = default;
  // Runs a script in the page of every web view of the application (dropped when none).
  virtual void run_script(std::string script) = 0;
  // Runs a task on the main thread.
  virtual void post_to_main(std::function<void()> task) = 0;
};

}  // namespace flipledger::bridge
