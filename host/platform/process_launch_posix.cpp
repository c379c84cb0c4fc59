#include "platform/process_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <thread>

#include "file_descriptor.h"
#include "os_error.h"

extern char** environ;

namespace flipledger::platform {
namespace {

// Owns one of posix_spawn's records: its list of file actions or its attributes.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnRecord {
 public:
  SpawnRecord() { Init(&record_); }
  ~SpawnRecord() { Destroy(&record_); }
  SpawnRecord(const SpawnRecord&) = delete;
  SpawnRecord& operator=(const SpawnRecord&) = delete;
  T* get() { return &record_; }

 private:
  T record_;
};
using SpawnActions =
    SpawnRecord<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnRecord<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& t : texts) list.push_back(const_cast<char*>(t.c_str()));
  list.push_back(nullptr);
  return list;
}

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes = nullptr,
                    char* const* environment = environ) {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = pointers(argv_texts);
  pid_t pid = 0;
  const int code = posix_spawnp(&pid, program.c_str(), actions, attributes, argv.data(), environment);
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

// A started program: its id and, when its output is captured, the pipe's reading end.
struct Started {
  pid_t pid;
  FileDescriptor output{-1};
};

Result<Started> start_with(const std::string& program, const std::vector<std::string>& arguments,
                           const RunOptions& options) {
  SpawnActions actions;
  if (const int code = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0))
    return os_error(code);
  FileDescriptor read_end(-1);
  FileDescriptor write_end(-1);
  if (options.output == ProcessOutput::captured) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return os_error(errno);
    read_end = FileDescriptor(ends[0]);
    write_end = FileDescriptor(ends[1]);
    if (const int code = posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO))
      return os_error(code);
  } else if (options.output == ProcessOutput::to_errors) {
    if (const int code = posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO, STDOUT_FILENO))
      return os_error(code);
  }
  // A group of its own, so that a limit ends whatever the program started as well.
  SpawnAttributes attributes;
  if (options.limit) {
    if (const int code = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP)) return os_error(code);
    if (const int code = posix_spawnattr_setpgroup(attributes.get(), 0)) return os_error(code);
  }
  std::vector<char*> environment;
  if (options.environment) environment = pointers(*options.environment);
  auto pid = spawn(program, arguments, actions.get(), attributes.get(),
                   options.environment ? environment.data() : environ);
  if (!pid) return pid.error();
  return Started{*pid, std::move(read_end)};
}

enum class Read { more, nothing_now, closed };

// Keeps what arrives on `fd` up to the capture bound.
Read take_output(int fd, std::string& output) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR ? Read::more : errno == EAGAIN ? Read::nothing_now : Read::closed;
  if (n == 0) return Read::closed;
  const std::size_t room = kMaxCapturedOutput - std::min(output.size(), kMaxCapturedOutput);
  output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  return Read::more;
}

// Gives the program's end. Reads its output while it runs; once its limit passed, ends its
// group, with SIGKILL if SIGTERM was not enough within a grace period.
ProcessOutcome collect(Started started, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kGrace = std::chrono::seconds(5);
  ProcessOutcome outcome;
  FileDescriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0)));
  std::optional<Clock::time_point> deadline;
  if (options.limit) deadline = Clock::now() + *options.limit;
  int signal_next = SIGTERM;
  bool reading = started.output.valid();
  // Without a descriptor of the process (a kernel before 5.3) the output's end, then the
  // process's, is all there is to wait for.
  while (exited.valid() || reading) {
    pollfd watched[2] = {{exited.get(), POLLIN, 0}, {reading ? started.output.get() : -1, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline)
      wait_ms = static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count()));
    const int ready = ::poll(watched, 2, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && deadline) {
      ::kill(-started.pid, signal_next);
      outcome.timed_out = true;
      if (signal_next == SIGKILL) deadline.reset();
      else deadline = Clock::now() + kGrace;
      signal_next = SIGKILL;
      continue;
    }
    if (reading && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)))
      reading = take_output(started.output.get(), outcome.output) != Read::closed;
    if (exited.valid() && (watched[0].revents & POLLIN)) break;
  }
  // What the program wrote before it ended; a child it left behind may hold the pipe open, so
  // only what is there now.
  if (reading && ::fcntl(started.output.get(), F_SETFL, O_NONBLOCK) == 0)
    while (take_output(started.output.get(), outcome.output) == Read::more) {
    }
  outcome.end = wait_for_end(started.pid);
  return outcome;
}

}  // namespace

Result<void> start_process(const std::string& program, const std::vector<std::string>& arguments) {
  auto pid = spawn(program, arguments, nullptr);
  if (!pid) return pid.error();
  return {};
}

Result<ProcessOutcome> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options) {
  auto started = start_with(program, arguments, options);
  if (!started) return started.error();
  return collect(std::move(*started), options);
}

Result<void> start_watched_process(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options, std::function<void(ProcessOutcome)> on_end) {
  auto started = start_with(program, arguments, options);
  if (!started) return started.error();
  // Detached: the watcher must never hold up the process's end, which may come first.
  std::thread([started = std::move(*started), options, on_end = std::move(on_end)]() mutable {
    on_end(collect(std::move(started), options));
  }).detach();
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
