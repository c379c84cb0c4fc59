/*
 * Hands the program and its parameters to start_process as they are, still separate rather than
 * joined.
 */
#include "shell_start.h"

#include "process_launch.h"

namespace flipledger::platform {

Result<void> shell_start(const std::string& file, const std::vector<std::string>& parameters) {
  return start_process(file, parameters);
}

std::string msi_installer_program() { return "msiexec"; }

}  // namespace flipledger::platform
