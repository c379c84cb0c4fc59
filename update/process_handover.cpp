#include "process_handover.h"

#include <cstdio>

#include "platform/process_launch.h"

namespace flipledger::update {

ProcessControl ProcessControl::system() {
  return {platform::running_program_path, platform::start_process, platform::end_process};
}

void start_and_exit(const ProcessControl& control, const std::string& program,
                    const std::vector<std::string>& arguments) {
  if (auto started = control.start(program, arguments); !started)
    std::fprintf(stderr, "could not start %s: %s\n", program.c_str(), started.error().text.c_str());
  control.exit(0);
}

void restart_and_exit(const ProcessControl& control, const std::vector<std::string>& arguments) {
  auto program = control.running_program();
  if (!program) return control.exit(0);
  start_and_exit(control, program->string(), arguments);
}

}  // namespace flipledger::update
