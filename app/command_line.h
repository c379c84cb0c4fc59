#pragma once
// The options the program answers by itself, before any window or display: --help and
// --version. Every other argument is left to the program (a restart repeats them all).

#include <optional>
#include <string>
#include <vector>

#include "app_config.h"

namespace flipledger {

inline constexpr int kExitUsage = 2;

// What the program prints and the status it ends with instead of starting.
struct CommandLineAnswer {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// `arguments` without the program path. Nothing when the program should start: no option, or
// only arguments that are not options ("-" and everything after "--" are not). The messages
// name the program by the identity's package name.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& arguments,
                                                     const Identity& identity);

// answer_command_line, its answer printed to standard output and error: the status to end with,
// or nothing when the program should start.
std::optional<int> print_command_line_answer(const std::vector<std::string>& arguments, const Identity& identity);

}  // namespace flipledger
