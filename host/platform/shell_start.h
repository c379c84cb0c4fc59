#pragma once
// Starting an installer as the system's shell starts a program the user opens: on Windows
// ShellExecuteW with the verb "open", the parameters joined by single spaces, no working folder
// and SW_SHOW; elsewhere the program with each parameter as one argument (start_process).

#include <string>
#include <vector>

#include "result.h"

namespace flipledger::platform {

// Starts `file` with `parameters` (each already quoted for the program) and does not wait.
Result<void> shell_start(const std::string& file, const std::vector<std::string>& parameters);

// The Windows Installer's program: %SYSTEMROOT%\System32\msiexec.exe, or "msiexec.exe" where
// SYSTEMROOT is not set; "msiexec" (looked up on PATH) elsewhere.
std::string msi_installer_program();

}  // namespace flipledger::platform
