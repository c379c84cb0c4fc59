// Starting programs on Windows, against a real program (process_probe): every argument arrives
// whole through the command line's quoting, standard input is empty, output is captured and
// bounded, the environment is the one given, a limit ends the program and what it started, and
// the exit code is the program's.

#include "platform/process_launch.h"

#include <windows.h>

#include <chrono>
#include <future>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os_error.h"
#include "temp_folder.h"

namespace flipledger::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::testing::TempFolder;

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> split_at_nul(const std::string& output) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\0', at);
    if (end == std::string::npos) break;
    parts.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Waits for the file a probe writes, at most 20 s (far beyond a program's start).
std::optional<std::string> wait_for_file(const fs::path& file) {
  for (int i = 0; i < 2000 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the process `id` ends within 20 s; one still running then is ended here.
bool process_ends(DWORD id) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
  if (!process) return true;  // gone
  const bool ended = ::WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(process, 1);
  ::CloseHandle(process);
  return ended;
}

class ProcessLaunchTest : public ::testing::Test {
 protected:
  // The probe copied into a folder whose name holds a space and letters beyond ASCII, so that
  // the program's own name is quoted and converted too.
  void SetUp() override {
    fs::create_directories(probe_folder_);
    fs::copy_file(PROCESS_PROBE, probe_, fs::copy_options::overwrite_existing);
  }

  Result<ProcessOutcome> run(const std::vector<std::string>& arguments, RunOptions options = {}) {
    return run_process(path_text(probe_), arguments, options);
  }
  static RunOptions captured() { return RunOptions{std::nullopt, std::nullopt, ProcessOutput::captured}; }

  TempFolder folder_;
  const fs::path probe_folder_ = folder_.path() / fs::path(u8"pr\u00f6be f\u00f6lder");
  const fs::path probe_ = probe_folder_ / "process_probe.exe";
};

TEST_F(ProcessLaunchTest, EveryArgumentArrivesWhole) {
  const std::vector<std::string> arguments = {
      "plain", "two words", "", "\"quoted\"", "say \"hi\" there", "back\\slash", "trailing\\", "trailing two\\\\",
      "space then backslash \\", "\\\"", "a\\\\\"b", "tab\there", "\"", "\\", "/P", "%PATH%", "^&|<>()",
      utf8(u8"caf\u00e9 \u00fcber \u65e5\u672c \U0001F4E6"), "  leading and trailing  "};
  std::vector<std::string> given = {"args"};
  given.insert(given.end(), arguments.begin(), arguments.end());
  const auto outcome = run(given, captured());
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_TRUE(outcome->end.succeeded());
  EXPECT_EQ(split_at_nul(outcome->output), arguments);
}

TEST_F(ProcessLaunchTest, ExitCodesAreTheProgramsAndStandardInputIsEmpty) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
  };
  const std::vector<Case> cases = {
      {{"exit", "0"}, 0}, {{"exit", "3"}, 3}, {{"exit", "100"}, 100}, {{"exit", "4294967295"}, -1},
      // A question asked on standard input gets no answer instead of waiting.
      {{"stdin"}, 4},
  };
  for (const Case& c : cases) {
    const auto outcome = run(c.arguments);
    ASSERT_TRUE(outcome.ok()) << c.arguments[0];
    EXPECT_TRUE(outcome->end.exited) << c.arguments[1 % c.arguments.size()];
    EXPECT_EQ(outcome->end.code, c.code) << c.arguments[1 % c.arguments.size()];
    EXPECT_EQ(outcome->end.succeeded(), c.code == 0);
    EXPECT_FALSE(outcome->timed_out);
  }
}

TEST_F(ProcessLaunchTest, OutputIsCapturedUpToItsBound) {
  const auto outcome = run({"bytes", "200000"}, captured());
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome->end.succeeded());
  // What it writes past the bound is read and dropped, so it never waits on a full pipe.
  EXPECT_EQ(outcome->output, std::string(kMaxCapturedOutput, 'x'));
}

TEST_F(ProcessLaunchTest, TheGivenEnvironmentIsTheWholeEnvironment) {
  ::SetEnvironmentVariableW(L"FLIPLEDGER_RUN_TEST", L"inherited");
  const std::string accented = utf8(u8"gegeben \u00e4\u00f6\u00fc");
  RunOptions options = captured();
  options.environment = std::vector<std::string>{"FLIPLEDGER_RUN_TEST=" + accented};
  const auto given = run({"env", "FLIPLEDGER_RUN_TEST"}, options);
  const auto other = run({"env", "FLIPLEDGER_OTHER"}, options);
  const auto inherited = run({"env", "FLIPLEDGER_RUN_TEST"}, captured());
  ::SetEnvironmentVariableW(L"FLIPLEDGER_RUN_TEST", nullptr);
  ASSERT_TRUE(given.ok() && other.ok() && inherited.ok());
  EXPECT_EQ(given->output, accented);
  EXPECT_EQ(other->output, "(unset)");
  EXPECT_EQ(inherited->output, "inherited");
}

TEST_F(ProcessLaunchTest, ALimitEndsTheProgramAndTheProgramItStarted) {
  const fs::path id_file = folder_.path() / "grandchild-id";
  RunOptions options{std::nullopt, 5s, ProcessOutput::to_errors};
  const auto outcome = run({"child", path_text(id_file)}, options);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_TRUE(outcome->end.exited);
  EXPECT_EQ(outcome->end.code, 1);
  // Written by the program the probe started, well within the limit.
  const auto id = wait_for_file(id_file);
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(process_ends(static_cast<DWORD>(std::stoul(*id))));
}

TEST_F(ProcessLaunchTest, WatchedProgramEndsOnItsOwnThread) {
  std::promise<ProcessOutcome> ended;
  auto outcome = ended.get_future();
  ASSERT_TRUE(start_watched_process(path_text(probe_), {"args", "watched one"}, captured(),
                                    [&](ProcessOutcome o) { ended.set_value(std::move(o)); }));
  ASSERT_EQ(outcome.wait_for(30s), std::future_status::ready);
  const ProcessOutcome got = outcome.get();
  EXPECT_TRUE(got.end.succeeded());
  EXPECT_EQ(got.output, std::string("watched one") + '\0');
}

TEST_F(ProcessLaunchTest, StartedProgramRunsOnWithoutBeingWaitedFor) {
  const fs::path id_file = folder_.path() / "started-id";
  ASSERT_TRUE(start_process(path_text(probe_), {"sleep", path_text(id_file)}).ok());
  const auto id = wait_for_file(id_file);
  ASSERT_TRUE(id.has_value());
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(*id)));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(::WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::TerminateProcess(process, 0);
  ::CloseHandle(process);
}

TEST_F(ProcessLaunchTest, ABareNameIsLookedUpOnPath) {
  std::wstring path(::GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  ::SetEnvironmentVariableW(L"PATH", (probe_folder_.wstring() + L";" + path).c_str());
  const auto found = run_process("process_probe", {"args", "found"}, captured());
  const auto missing = run_process("flipledger-no-such-program", {}, {});
  const auto started = start_process("flipledger-no-such-program", {});
  ::SetEnvironmentVariableW(L"PATH", path.c_str());
  ASSERT_TRUE(found.ok()) << found.error().text;
  EXPECT_EQ(found->output, std::string("found") + '\0');
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, os_error_text(ERROR_FILE_NOT_FOUND));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text, os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessLaunchTest, EndingFlushesOutputAndRunsNoDestructors) {
  const auto outcome = run({"end", "7"}, captured());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end.code, 7);
  EXPECT_EQ(outcome->output, "flushed");
}

TEST_F(ProcessLaunchTest, RunningProgramPathIsTheProgramsFile) {
  const auto self = run({"self"}, captured());
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(self->output.begin(), self->output.end())), probe_));
  const auto own = running_program_path();
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->filename(), "process_launch_test.exe");
}

// The token's elevation, and membership of the administrators' group, which a token that is
// not elevated has only for denying.
TEST(ProcessRights, AdministratorIsTheElevatedToken) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                         0, 0, 0, &administrators));
  BOOL member = FALSE;
  ASSERT_TRUE(::CheckTokenMembership(nullptr, administrators, &member));
  ::FreeSid(administrators);
  EXPECT_EQ(runs_as_administrator(), member != FALSE);
}

}  // namespace
}  // namespace flipledger::platform
