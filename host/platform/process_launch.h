#pragma once
// Starting other programs and ending this one: what installing an update and restarting need.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace flipledger::platform {

// Starts `program` with `arguments` (each one whole, after the program's own name: spaces,
// quotes and backslashes arrive as given) and does not wait for it. A program name without a
// path separator is looked up on PATH (on Windows with ".exe" added when it has no extension).
// Fails with the system's reason when the program cannot be started.
Result<void> start_process(const std::string& program, const std::vector<std::string>& arguments);

// How a watched program ended: its exit status, or the signal that ended it. Windows has no
// signals: there every program exits with a code.
struct ProcessEnd {
  bool exited = false;  // true: `code` is the exit status; false: `code` is the signal number
  int code = 0;
  bool succeeded() const { return exited && code == 0; }
};

// Where a started program's standard output goes.
enum class ProcessOutput {
  inherited,  // this process's own
  captured,   // kept for the caller (the first kMaxCapturedOutput bytes)
  to_errors,  // this process's standard error, so this process's own output stays its own
};

inline constexpr std::size_t kMaxCapturedOutput = 64 * 1024;

struct RunOptions {
  // The whole environment, "NAME=value" each; none: this process's own.
  std::optional<std::vector<std::string>> environment;
  // How long the program may run. Past it, the program and everything it started (it runs in
  // a process group, on Windows a job, of its own) are ended: on Linux by SIGTERM, and SIGKILL
  // a few seconds later; on Windows at once, with exit code 1.
  std::optional<std::chrono::milliseconds> limit;
  ProcessOutput output = ProcessOutput::inherited;
};

struct ProcessOutcome {
  ProcessEnd end;
  std::string output;      // with ProcessOutput::captured
  bool timed_out = false;  // ended because its limit passed
};

// Starts `program` as start_process does, with standard input from the null device so that it
// can never wait for an answer nobody gives, and waits on the calling thread until it ends.
// On Windows it gets no console window of its own.
Result<ProcessOutcome> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options);

// As run_process, but returns once the program started and calls `on_end` from a thread of its
// own once the program has ended: no caller's thread waits for it.
Result<void> start_watched_process(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options, std::function<void(ProcessOutcome)> on_end);

// Whether this process has the administrator's rights (effective user root; on Windows an
// elevated token).
bool runs_as_administrator();

// The file of the running program. When that file was replaced while the program ran (a
// package upgrade), the path of the file now in its place.
Result<std::filesystem::path> running_program_path();

// Ends the process at once with `code`: the standard streams are flushed, and no exit
// handlers or destructors run while other threads may still be working.
[[noreturn]] void end_process(int code);

}  // namespace flipledger::platform
