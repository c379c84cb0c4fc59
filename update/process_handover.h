#pragma once
// The way out of the process shared by installing an update and restarting: start the next
// program, and end with status 0 whether or not it started.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "result.h"

namespace flipledger::update {

// The operating system's part, replaceable so that tests neither start strangers nor end.
struct ProcessControl {
  std::function<Result<std::filesystem::path>()> running_program;
  using Start = std::function<Result<void>(const std::string& program, const std::vector<std::string>& arguments)>;
  Start start;  // each argument whole
  std::function<void(int code)> exit;
  Start start_installer;  // through the system's shell, each parameter already quoted

  // The platform's own: the running program's path, process start (posix_spawn,
  // CreateProcessW), the shell's start (ShellExecuteW on Windows) and the immediate end.
  static ProcessControl system();
};

// Starts the installer through `control.start_installer` (a failure to start is only logged)
// and ends the process with 0. Returns only when `control.exit` does (in tests).
void start_installer_and_exit(const ProcessControl& control, const std::string& program,
                              const std::vector<std::string>& parameters);

// Starts the running program's file again with `arguments` (a new file there, after an update
// replaced it) and ends the process with 0; without the file's path it only ends.
void restart_and_exit(const ProcessControl& control, const std::vector<std::string>& arguments);

}  // namespace flipledger::update
