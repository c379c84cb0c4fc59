/*
 * Checks that real programs are started, watched, bounded in time and ended as asked, and that
 * ProcessService builds its restart on this. Short shell scripts serve as the programs and leave a
 * file, an exit status or a signal to compare. A failed start is reported by the call itself,
 * while the end of a watched program arrives through a callback, which the tests turn into a
 * future with a bounded wait. ProcessService receives its ways to find, start and end a program
 * through ProcessControl, so a test can note the exit code and carry on.
 */
#include "process_service.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "update_fixtures.h"
#include "platform/process_launch.h"

namespace flipledger::update {
namespace {
namespace fs = std::filesystem;

using fixtures::FakeHost;
using fixtures::read_file;
using fixtures::TempFolder;
using fixtures::write_file;

// A small program that writes its arguments, one per line, into `record`.
fs::path recording_script(const fs::path& folder, const fs::path& record) {
  const fs::path script = folder / "record-args";
  // The arguments go to a ".part" file that is then renamed. wait_for() reads the record as soon
  // as it exists, and the rename keeps it from seeing one that is half written.
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                         record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                         record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Waits (bounded) for the started program to leave its record.
std::optional<std::string> wait_for(const fs::path& record) {
  // At most 500 rounds of 10 ms, so a program that never writes its record costs about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fs::exists(record)) return std::nullopt;
  return read_file(record);
}

TEST(ProcessLaunch, StartsARealProgramWithEachArgumentWholeWithoutWaiting) {
  TempFolder folder;
  const fs::path record = folder.path() / "args.txt";
  const fs::path script = recording_script(folder.path(), record);
  // A space, quotes and an empty text would each show up if the arguments passed through a shell
  // or were joined. The empty one is the lone newline at the end of the expected record.
  ASSERT_TRUE(platform::start_process(script.string(), {"one", "two words", "\"quoted\"", ""}).ok());
  EXPECT_EQ(wait_for(record), "one\ntwo words\n\"quoted\"\n\n");

  // A bare name is looked up on PATH.
  auto missing = platform::start_process("flipledger-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(ProcessLaunch, RunningProgramIsThisTestAndEndingGivesTheStatus) {
  auto self = platform::running_program_path();
  ASSERT_TRUE(self.ok());
  // Depends on the name of the test's executable, so renaming that target means changing this
  // line.
  EXPECT_EQ(self->filename(), "process_service_test");
  // EXPECT_EXIT runs the statement in a child process, so the test itself goes on after the call.
  EXPECT_EXIT(platform::end_process(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(platform::end_process(3), ::testing::ExitedWithCode(3), "");
}

// Starts `body` as a shell script through start_watched_process and gives how it ended.
std::optional<platform::ProcessEnd> watched_end(const fs::path& folder, const std::string& body) {
  const fs::path script = folder / "watched";
  write_file(script, "#!/bin/sh\n" + body + "\n");
  fs::permissions(script, fs::perms::owner_all);
  std::promise<platform::ProcessEnd> end;
  auto ended = end.get_future();
  if (!platform::start_watched_process(script.string(), {}, {},
                                      [&](platform::ProcessOutcome o) { end.set_value(o.end); }))
    return std::nullopt;
  // std::nullopt covers a failed start as well as a script that has not ended after 30 seconds, so
  // the caller's ASSERT_TRUE stops at either.
  if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return ended.get();
}

TEST(ProcessLaunch, WatchedProgramReportsItsStatusOrSignalWithNothingToRead) {
  TempFolder folder;
  struct Case {
    std::string body;
    bool exited;
    // The exit status when `exited` is true, otherwise the number of the signal: "exit 100" gives
    // 100, "kill -KILL $$" gives 9.
    int code;
  };
  const std::vector<Case> cases = {
      {"exit 0", true, 0},
      {"exit 100", true, 100},
      {"exit 126", true, 126},
      {"kill -TERM $$", false, 15},
      {"kill -KILL $$", false, 9},
      // Standard input is empty: a question asked there gets no answer instead of waiting.
      {"if read line; then exit 3; fi; exit 4", true, 4},
  };
  for (const Case& c : cases) {
    const auto end = watched_end(folder.path(), c.body);
    ASSERT_TRUE(end.has_value()) << c.body;
    EXPECT_EQ(end->exited, c.exited) << c.body;
    EXPECT_EQ(end->code, c.code) << c.body;
    // Success takes both a normal exit and status 0, so a signal never counts as success.
    EXPECT_EQ(end->succeeded(), c.exited && c.code == 0) << c.body;
  }

  auto missing = platform::start_watched_process("flipledger-no-such-program", {}, {}, [](platform::ProcessOutcome) {
    ADD_FAILURE() << "a program that never started cannot end";
  });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(ProcessLaunch, WatchedStartReturnsWhileTheProgramRuns) {
  TempFolder folder;
  const fs::path gate = folder.path() / "gate";
  // The script stays blocked opening this FIFO until the test opens the other end. It cannot have
  // ended by the check with no waiting time, so the timeout there proves that the start did not
  // wait for it.
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  const fs::path script = folder.path() / "held";
  write_file(script, "#!/bin/sh\nread line < '" + gate.string() + "'\nexit 7\n");
  fs::permissions(script, fs::perms::owner_all);
  std::promise<platform::ProcessEnd> end;
  auto ended = end.get_future();
  ASSERT_TRUE(platform::start_watched_process(script.string(), {}, {},
                                              [&](platform::ProcessOutcome o) { end.set_value(o.end); }));
  EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  std::ofstream(gate) << "go\n";  // opening blocks until the script opened its end
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ended.get().code, 7);
}

TEST(ProcessLaunch, RunGivesTheOutputInTheGivenEnvironmentAndEndsTheProgramsGroupAtItsLimit) {
  TempFolder folder;
  const fs::path script = folder.path() / "run";
  // Every call rewrites the same script file, which works because run_process gives its result
  // only after the script has ended.
  const auto run = [&](const std::string& body, const platform::RunOptions& options) {
    write_file(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return platform::run_process(script.string(), {"one", "two words"}, options);
  };
  using platform::ProcessOutput;
  // Set to another value in this process, so "given" in the output can only come from the
  // environment passed in the options.
  setenv("FLIPLEDGER_RUN_TEST", "inherited", 1);
  // The shell's printf repeats its format for each argument: two parameters, the variable and an
  // empty HOME make "one|two words|given||".
  const auto said = run("printf '%s|' \"$@\" \"$FLIPLEDGER_RUN_TEST\" \"$HOME\"; exit 3",
                        {std::vector<std::string>{"FLIPLEDGER_RUN_TEST=given"}, std::nullopt, ProcessOutput::captured});
  unsetenv("FLIPLEDGER_RUN_TEST");
  ASSERT_TRUE(said.ok());
  EXPECT_EQ(said->output, "one|two words|given||");  // the given environment only
  EXPECT_EQ(said->end.code, 3);
  EXPECT_FALSE(said->timed_out);

  // What it writes past the bound is read and dropped, so it never blocks on a full pipe.
  const auto long_output = run("head -c 200000 /dev/zero | tr '\\0' x", {std::nullopt, std::nullopt, ProcessOutput::captured});
  ASSERT_TRUE(long_output.ok());
  EXPECT_EQ(long_output->output, std::string(platform::kMaxCapturedOutput, 'x'));
  EXPECT_TRUE(long_output->end.succeeded());

  // Past its limit the program and the child it started are ended.
  const fs::path child = folder.path() / "child";
  // `wait` keeps the shell alive as long as its sleep, so the limit of 300 ms is what ends both.
  // The child's process number goes to a file for the check at the end.
  const auto hung = run("sleep 600 & echo $! > '" + child.string() + "'; wait",
                        {std::nullopt, std::chrono::milliseconds(300), ProcessOutput::to_errors});
  ASSERT_TRUE(hung.ok());
  EXPECT_TRUE(hung->timed_out);
  EXPECT_FALSE(hung->end.exited);
  EXPECT_EQ(hung->end.code, SIGTERM);
  // The hung program's child was sent its signal too.
  EXPECT_TRUE(fixtures::process_ends(child));
}

TEST(ProcessService, RestartCleansUpStartsTheSameProgramWithTheSameArgumentsAndEndsWithZero) {
  TempFolder folder;
  const fs::path record = folder.path() / "args.txt";
  const fs::path script = recording_script(folder.path(), record);
  FakeHost host;
  std::vector<int> exits;
  // The program to start is the recording script, and the last function only notes the code, so
  // handle() returns here and the order of cleanup and exit can be checked.
  ProcessControl control{[&] { return Result<fs::path>(script); }, platform::start_process,
                         [&](int code) {
                           EXPECT_EQ(host.cleanups, 1);  // released before the process ends
                           exits.push_back(code);
                         }};
  // The first entry is the program's own name and is not passed on: the record holds only the two
  // entries after it. What gets started comes from the control's path, not from this entry.
  ProcessService service({"/opt/flipledger/flipledger", "--open", "C:/my files/x"}, control);
  service.setup(host);
  bool answered = false;
  EXPECT_TRUE(service.handle({"process.restart", "restart", nullptr, {}, "main"},
                             [&](bridge::Reply) { answered = true; }));
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(answered);
  EXPECT_EQ(wait_for(record), "--open\nC:/my files/x\n");
}

TEST(ProcessService, RestartEndsWithZeroWhenNothingCanBeStarted) {
  FakeHost host;
  // Covers both ways to fail: a path that leads to no program, and no path at all. Each must still
  // clean up and end with 0.
  for (const bool path_known : {true, false}) {
    std::vector<int> exits;
    ProcessControl control{
        [&]() -> Result<fs::path> {
          if (!path_known) return Error{"no path"};
          return fs::path("/nonexistent/flipledger");
        },
        platform::start_process, [&](int code) { exits.push_back(code); }};
    ProcessService service({}, control);
    service.setup(host);
    EXPECT_TRUE(service.handle({"process.restart", "restart", nullptr, {}, "main"}, [](bridge::Reply) {}));
    EXPECT_EQ(exits, std::vector<int>{0});
  }
  // The host is shared by both rounds, so the count is one cleanup for each.
  EXPECT_EQ(host.cleanups, 2);

  // The request below is not one the service takes, so handle() gives false and the empty control
  // is never needed.
  ProcessService service({}, ProcessControl{});
  service.setup(host);
  EXPECT_FALSE(service.handle({"process.exit", "exit", nullptr, {}, "main"}, [](bridge::Reply) {}));
}

}  // namespace
}  // namespace flipledger::update
