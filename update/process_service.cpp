/*
 * Serves "restart" by running the host's clean-up and then restarting with the stored arguments.
 * setup() must have set the host before the call arrives.
 */
#include "process_service.h"

#include <utility>

namespace flipledger::update {

// An empty command line gives an empty range, as begin() + 1 would pass its end.
ProcessService::ProcessService(const std::vector<std::string>& command_line, ProcessControl control)
    : arguments_(command_line.empty() ? command_line.begin() : command_line.begin() + 1,
                 command_line.end()),
      control_(std::move(control)) {}

bool ProcessService::handle(bridge::Invocation call, bridge::Respond respond) {
  (void)respond;  // the process ends instead of answering
  if (call.operation != "restart") return false;
  restart();
  return true;
}

void ProcessService::restart() {
  host_->pre_exit_cleanup();
  restart_and_exit(control_, arguments_);
}

}  // namespace flipledger::update
