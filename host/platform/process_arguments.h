#pragma once
// The process's own command line as UTF-8 texts, the program's path first.

#include <string>
#include <vector>

namespace flipledger::platform {

// From main's `argc` and `argv` on Linux. On Windows those are in the system's code page, which
// cannot hold every name: the command line is read again from the system in UTF-16, and `argv`
// is not used.
std::vector<std::string> process_arguments(int argc, char** argv);

// Windows only: a command line split into its arguments as a program's C runtime splits it.
std::vector<std::string> split_command_line(const std::string& line);

}  // namespace flipledger::platform
