/*
 * Splits UTF-16 command lines with CommandLineToArgvW and gives the arguments as UTF-8; a failed
 * split gives an empty list.
 */
#include "platform/process_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/wide_text_win.h"

namespace flipledger::platform {

namespace {

std::vector<std::string> split(const wchar_t* line) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(line, &count);
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8_text(wide[i]));
  // The pointers and their texts share one block, freed only after the last conversion.
  LocalFree(wide);
  return arguments;
}

}  // namespace

std::vector<std::string> process_arguments(int, char**) { return split(GetCommandLineW()); }

std::vector<std::string> split_command_line(const std::string& line) { return split(wide_text(line).c_str()); }

}  // namespace flipledger::platform
