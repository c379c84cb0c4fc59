#include "process_service.h"

#include <chrono>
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
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                         record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                         record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Waits (bounded) for the started program to leave its record.
std::optional<std::string> wait_for(const fs::path& record) {
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fs::exists(record)) return std::nullopt;
  return read_file(record);
}

TEST(ProcessLaunch, StartsARealProgramWithEachArgumentWholeWithoutWaiting) {
  TempFolder folder;
  const fs::path record = folder.path() / "args.txt";
  const fs::path script = recording_script(folder.path(), record);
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
  EXPECT_EQ(self->filename(), "process_service_test");
  EXPECT_EXIT(platform::end_process(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(platform::end_process(3), ::testing::ExitedWithCode(3), "");
}

TEST(ProcessService, RestartCleansUpStartsTheSameProgramWithTheSameArgumentsAndEndsWithZero) {
  TempFolder folder;
  const fs::path record = folder.path() / "args.txt";
  const fs::path script = recording_script(folder.path(), record);
  FakeHost host;
  std::vector<int> exits;
  ProcessControl control{[&] { return Result<fs::path>(script); }, platform::start_process,
                         [&](int code) {
                           EXPECT_EQ(host.cleanups, 1);  // released before the process ends
                           exits.push_back(code);
                         }};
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
  EXPECT_EQ(host.cleanups, 2);

  ProcessService service({}, ProcessControl{});
  service.setup(host);
  EXPECT_FALSE(service.handle({"process.exit", "exit", nullptr, {}, "main"}, [](bridge::Reply) {}));
}

}  // namespace
}  // namespace flipledger::update
