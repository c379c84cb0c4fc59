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
  std::function<Result<void>(const std::string& program, const std::vector<std::string>& arguments)>
      start;
  std::function<void(int code)> exit;

  // The platform's own: /proc/self/exe, posix_spawn, _exit.
  static ProcessControl system();
};

// Starts `program` (a failure to start is only logged) and ends the process with 0. Returns
// only when `control.exit` does (in tests).
void start_and_exit(const ProcessControl& control, const std::string& program,
                    const std::vector<std::string>& arguments);

// Starts the running program's file again with `arguments` (a new file there, after an update
// replaced it) and ends the process with 0; without the file's path it only ends.
void restart_and_exit(const ProcessControl& control, const std::vector<std::string>& arguments);

}  // namespace flipledger::update
