#include "platform/process_launch.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace flipledger::platform {
namespace {

Error os_error(int code) {
  return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace

Result<void> start_process(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int code = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (code != 0) return os_error(code);
  return {};
}

Result<std::filesystem::path> running_program_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value());
  return path;
}

void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace flipledger::platform
