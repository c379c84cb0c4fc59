/*
 * Both ways out of the process share one helper that tries to start a program and then asks for
 * exit with status 0. They differ in the start function they pass and in where the program's path
 * comes from.
 */
#include "process_handover.h"

#include <cstdio>

#include "path_text.h"
#include "platform/process_launch.h"
#include "platform/shell_start.h"

namespace flipledger::update {
namespace {

void start_and_exit(const ProcessControl::Start& start, const ProcessControl& control, const std::string& program,
                    const std::vector<std::string>& arguments) {
  if (auto started = start(program, arguments); !started)
    std::fprintf(stderr, "could not start %s: %s\n", program.c_str(), started.error().text.c_str());
  control.exit(0);
}

}  // namespace

ProcessControl ProcessControl::system() {
  // The order follows the members' declaration. Both start functions fit the same type, so
  // swapping them would still compile.
  return {platform::running_program_path, platform::start_process, platform::end_process, platform::shell_start};
}

void start_installer_and_exit(const ProcessControl& control, const std::string& program,
                              const std::vector<std::string>& parameters) {
  start_and_exit(control.start_installer, control, program, parameters);
}

void restart_and_exit(const ProcessControl& control, const std::vector<std::string>& arguments) {
  auto program = control.running_program();
  // The return matters when a test's `exit` comes back: the empty result must not be read below.
  if (!program) return control.exit(0);
  start_and_exit(control.start, control, path_text(*program), arguments);
}

}  // namespace flipledger::update
