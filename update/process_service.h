#pragma once
// The "process" service: `restart` starts the running program again with the arguments it was
// given and ends this process. The call is never answered.

#include <string>
#include <vector>

#include "bridge/service.h"
#include "process_handover.h"

namespace flipledger::update {

class ProcessService : public bridge::Service {
 public:
  // `command_line`: the process's command line as captured at start-up, program path first.
  explicit ProcessService(const std::vector<std::string>& command_line,
                          ProcessControl control = ProcessControl::system());

  std::string name() const override { return "process"; }
  void setup(bridge::HostContext& host) override { host_ = &host; }
  bool handle(bridge::Invocation call, bridge::Respond respond) override;

 private:
  void restart();

  std::vector<std::string> arguments_;  // the command line without the program's path
  ProcessControl control_;
  bridge::HostContext* host_ = nullptr;
};

}  // namespace flipledger::update
