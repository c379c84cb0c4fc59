#include "platform/process_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <thread>

#include "os_error.h"

extern char** environ;

namespace flipledger::platform {
namespace {

// Owns posix_spawn's list of file actions.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int code = posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
  if (code != 0) return os_error(code);
  return pid;
}

ProcessEnd wait_for_end(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // Only an interruption can end the wait early for our own child; anything else means it
    // is gone and its status cannot be had.
    if (errno != EINTR) return ProcessEnd{false, 0};
  }
  if (WIFEXITED(status)) return ProcessEnd{true, WEXITSTATUS(status)};
  return ProcessEnd{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

Result<void> start_process(const std::string& program, const std::vector<std::string>& arguments) {
  auto pid = spawn(program, arguments, nullptr);
  if (!pid) return pid.error();
  return {};
}

Result<void> start_watched_process(const std::string& program, const std::vector<std::string>& arguments,
                                   std::function<void(ProcessEnd)> on_end) {
  SpawnActions actions;
  if (const int code = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0))
    return os_error(code);
  auto pid = spawn(program, arguments, actions.get());
  if (!pid) return pid.error();
  // Detached: the watcher must never hold up the process's end, which may come first.
  std::thread([pid = *pid, on_end = std::move(on_end)] { on_end(wait_for_end(pid)); }).detach();
  return {};
}

bool runs_as_administrator() { return ::geteuid() == 0; }

Result<std::filesystem::path> running_program_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value());
  // The kernel marks a replaced file so; the new file at the same path is the one to start.
  constexpr std::string_view kReplaced = " (deleted)";
  const std::string& text = path.native();
  if (text.ends_with(kReplaced)) {
    std::filesystem::path replacement = text.substr(0, text.size() - kReplaced.size());
    if (std::filesystem::exists(replacement, ec)) return replacement;
  }
  return path;
}

void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace flipledger::platform
