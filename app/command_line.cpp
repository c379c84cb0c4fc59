/*
 * Decides whether the arguments call for an answer in the terminal instead of a window.
 * answer_command_line only builds the texts and the status, while print_command_line_answer writes
 * them out and passes the status back. An empty result from either means that the program goes on
 * starting.
 */
#include "command_line.h"

#include <cstdio>

namespace flipledger {
namespace {

std::string usage(const Identity& identity) {
  return "Usage: " + identity.package_name + " [OPTION]\n" +
         identity.product_name + ": " + identity.description + ".\n"
         "Without an option it opens its window.\n"
         "\n"
         "  -h, --help     show this help and end\n"
         "      --version  show the version and end\n";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& arguments,
                                                     const Identity& identity) {
  const std::string& program = identity.package_name;
  // The first argument that settles the matter wins: "--version --help" shows the version, and "-x
  // --help" is a usage error.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return CommandLineAnswer{0, usage(identity), {}};
    if (argument == "--version")
      return CommandLineAnswer{0, identity.product_name + " " + identity.version_text + "\n", {}};
    // The size test lets a lone "-" through, and it also keeps an empty argument from being
    // indexed.
    if (argument.size() > 1 && argument[0] == '-')
      return CommandLineAnswer{kExitUsage, {},
                               program + ": unknown option '" + argument + "'\n"
                               "Try '" + program + " --help' for the options.\n"};
  }
  return std::nullopt;
}

std::optional<int> print_command_line_answer(const std::vector<std::string>& arguments, const Identity& identity) {
  auto answer = answer_command_line(arguments, identity);
  if (!answer) return std::nullopt;
  std::fputs(answer->out.c_str(), stdout);
  std::fputs(answer->err.c_str(), stderr);
  return answer->status;
}

}  // namespace flipledger
