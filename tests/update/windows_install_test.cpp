// The Windows install as it runs: a program of its own (windows_install_run) checks a loopback
// server, downloads and verifies the installer, starts it through ShellExecuteW and ends; the
// installer is a stand-in program that records the command line it was given.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "path_text.h"
#include "platform/process_arguments.h"
#include "platform/process_launch.h"
#include "platform/wide_text_win.h"
#include "platform_identity.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {
namespace fs = std::filesystem;

using ::flipledger::testing::LoopbackServer;
using ::flipledger::testing::Route;
using fixtures::MinisignKey;
using fixtures::other_key;
using fixtures::read_file;
using fixtures::right_key;
using fixtures::TempFolder;
using fixtures::write_file;

constexpr auto kWait = std::chrono::seconds(60);
const std::string kHandedOn = "C:/my files/x";

class WindowsInstall : public ::testing::Test {
 protected:
  // The install and what it starts take where the stand-in records from this process.
  void SetUp() override {
    fs::create_directories(updates_);
    ASSERT_EQ(_wputenv_s(L"FLIPLEDGER_STAND_IN_RECORD", record_.c_str()), 0);
  }

  // Publishes `installer` as version 1.0.2, signed by `signer`.
  void publish(const std::string& installer, const MinisignKey& signer = right_key()) {
    const PlatformIdentity identity = windows_identity();
    const std::string key = identity.os + "-" + identity.arch + "-" + std::string(installer_kind_name(identity.kind));
    server_.route("/download/installer", Route{.body = installer});
    const nlohmann::json manifest = {
        {"version", "1.0.2"},
        {"platforms",
         {{key,
           {{"url", server_.url("/download/installer")},
            {"signature", fixtures::base64_encode(signer.sign(installer))}}}}}};
    server_.route("/latest.json", Route{.body = manifest.dump()});
  }

  // Runs the install as a program of its own, `options` before its other arguments.
  platform::ProcessOutcome install(std::vector<std::string> options = {}) {
    platform::RunOptions run;
    run.limit = std::chrono::minutes(2);
    run.output = platform::ProcessOutput::captured;
    options.insert(options.end(),
                   {server_.url("/latest.json"), right_key().public_key_base64(), path_text(updates_), kHandedOn});
    auto outcome = platform::run_process(WINDOWS_INSTALL_RUN, options, run);
    EXPECT_TRUE(outcome.ok()) << outcome.error().text;
    return outcome.ok() ? *outcome : platform::ProcessOutcome{};
  }

  // The command line the stand-in recorded, once it has (the installer runs on after the
  // install ended), or none within the bound.
  std::optional<std::string> recorded_command_line() const {
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < kWait;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (fs::exists(record_)) return read_file(record_);
    }
    return std::nullopt;
  }

  // The folder the installer was placed in (the only one in the updates folder).
  fs::path update_folder() const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(updates_)) folders.push_back(e.path());
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders.front();
  }

  TempFolder temp_;
  const fs::path updates_ = temp_.path() / "updates";
  const fs::path record_ = temp_.path() / "record.txt";
  LoopbackServer server_;
};

TEST_F(WindowsInstall, SignedSetupProgramIsStartedThroughTheShellForAnUpdateAndTheProgramEndsWithZero) {
  publish(read_file(INSTALLER_STAND_IN));
  const platform::ProcessOutcome outcome = install();
  EXPECT_TRUE(outcome.end.succeeded()) << outcome.end.code << " " << outcome.output;
  EXPECT_EQ(outcome.output, "");

  const auto line = recorded_command_line();
  ASSERT_TRUE(line) << "the setup program was not started";
  const fs::path setup = update_folder() / "Flipledger-1.0.2-installer.exe";
  EXPECT_TRUE(line->ends_with(R"( /P /R /UPDATE /ARGS "C:/my files/x")")) << *line;
  const std::vector<std::string> parts = platform::split_command_line(*line);
  ASSERT_EQ(parts.size(), 6u) << *line;
  EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(parts[0].begin(), parts[0].end())), setup)) << parts[0];
  EXPECT_EQ(std::vector<std::string>(parts.begin() + 1, parts.end()),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", kHandedOn}));
}

TEST_F(WindowsInstall, WrongSignatureStartsNothingAndEndsWithItsText) {
  publish(read_file(INSTALLER_STAND_IN), other_key());
  const platform::ProcessOutcome outcome = install();
  EXPECT_TRUE(outcome.end.exited);
  EXPECT_EQ(outcome.end.code, 1);
  EXPECT_EQ(outcome.output, "The signature was created with a different key than the one provided");
  // Nothing was placed, so nothing could have been started.
  EXPECT_TRUE(fs::is_empty(updates_));
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(WindowsInstall, PackageIsStartedThroughTheSystemsMsiexecWithItsArguments) {
  const fs::path system_root = temp_.path() / "Windows";
  fs::create_directories(system_root / "System32");
  const fs::path msiexec = system_root / "System32" / "msiexec.exe";
  fs::copy_file(INSTALLER_STAND_IN, msiexec);
  publish("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package");
  const platform::ProcessOutcome outcome = install({"--system-root", path_text(system_root)});
  EXPECT_TRUE(outcome.end.succeeded()) << outcome.end.code << " " << outcome.output;

  const auto line = recorded_command_line();
  ASSERT_TRUE(line) << "msiexec was not started";
  const fs::path package = update_folder() / "Flipledger-1.0.2-installer.msi";
  EXPECT_TRUE(fs::exists(package));
  EXPECT_TRUE(line->ends_with(" /i \"" + path_text(package) +
                              R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""C:/my files/x""")"))
      << *line;
  // msiexec reads its own command line (the tail above); the program and the package's path
  // split as any program's do.
  const std::vector<std::string> parts = platform::split_command_line(*line);
  ASSERT_GE(parts.size(), 3u) << *line;
  EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(parts[0].begin(), parts[0].end())), msiexec))
      << parts[0];
  EXPECT_EQ(parts[1], "/i");
  EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(parts[2].begin(), parts[2].end())), package)) << parts[2];
}

}  // namespace
}  // namespace flipledger::update
