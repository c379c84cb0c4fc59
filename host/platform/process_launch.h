#pragma once
// Starting other programs and ending this one: what installing an update and restarting need.

#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace flipledger::platform {

// Starts `program` with `arguments` (each one whole, after the program's own name) and does
// not wait for it. A program name without "/" is looked up on PATH. Fails with the system's
// reason when the program cannot be started.
Result<void> start_process(const std::string& program, const std::vector<std::string>& arguments);

// The file of the running program.
Result<std::filesystem::path> running_program_path();

// Ends the process at once with `code`: the standard streams are flushed, and no exit
// handlers or destructors run while other threads may still be working.
[[noreturn]] void end_process(int code);

}  // namespace flipledger::platform
