#include "updater_service.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "bridge/resource_table.h"
#include "fake_host.h"
#include "loopback_server.h"
#include "package_install.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {
namespace fs = std::filesystem;

using bridge::Json;
using bridge::Reply;
using ::flipledger::testing::LoopbackServer;
using ::flipledger::testing::Route;
using fixtures::FakeHost;
using fixtures::MinisignKey;
using fixtures::other_key;
using fixtures::right_key;
using fixtures::read_file;
using fixtures::TempFolder;
using fixtures::write_file;
using fixtures::ZipEntry;

constexpr auto kWait = std::chrono::seconds(30);

// What the service asked the operating system to do at the end.
struct Handover {
  std::string program;
  std::vector<std::string> parameters;
  int cleanups_before_start = -1;
  // Written by the thread that ends the install; read by the test while that thread may run
  // (ordered by a file the fake package tool waits for, which the race detector cannot see).
  std::atomic<int> exit_code = -1;
};

// Everything an updater service needs, with a recording end instead of a real one.
class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override { start(windows_identity(), {"/usr/bin/flipledger", "C:/my files/x"}); }

  // Makes the service for a build of `identity` started with `process_args`; `adjust` changes
  // what it takes from the operating system.
  void start(const PlatformIdentity& identity, std::vector<std::string> process_args,
             const std::function<void(InstallerPlatform&)>& adjust = {}) {
    InstallerPlatform platform;
    platform.temporary_root = [this] { return temp_.path(); };
    // The program started again after a package install, or the installer through the shell.
    platform.process.start = [this](const std::string& program, const std::vector<std::string>& parameters) {
      handover_.program = program;
      handover_.parameters = parameters;
      handover_.cleanups_before_start = host_.cleanups;
      return Result<void>{};
    };
    platform.process.start_installer = platform.process.start;
    platform.process.exit = [this](int code) {
      handover_.exit_code = code;
      end_.set_value();
    };
    platform.runs_as_administrator = [this] { return administrator_.load(); };
    if (adjust) adjust(platform);
    Json settings = {{"endpoints", {server_.url("/latest.json")}},
                     {"dangerousInsecureTransportProtocol", true},
                     {"pubkey", right_key().public_key_base64()}};
    platform_key_ = identity.os + "-" + identity.arch + "-" + std::string(installer_kind_name(identity.kind));
    service_ = std::make_unique<UpdaterService>(UpdaterConfig::from_json(settings).value(),
                                                std::move(process_args), identity,
                                                SemVer::parse("1.0.1").value(), std::move(platform));
    service_->setup(host_);
  }

  // Publishes `installer` as `version`, signed by `signer`.
  void publish(const std::string& installer, const MinisignKey* signer = nullptr,
               const std::string& version = "1.0.2") {
    server_.route("/download/installer", Route{.body = installer});
    published_signature_ = fixtures::base64_encode((signer ? signer : &right_key())->sign(installer));
    const Json manifest = {
        {"version", version},
        {"platforms",
         {{platform_key_, {{"url", server_.url("/download/installer")}, {"signature", published_signature_}}}}}};
    server_.route("/latest.json", Route{.body = manifest.dump()});
  }

  // Makes a call and waits for its answer.
  Reply call(const std::string& operation, Json args) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto answered = answer->get_future();
    EXPECT_TRUE(service_->handle({"updater." + operation, operation, std::move(args), {}, "main"},
                                 [answer](Reply r) { answer->set_value(std::move(r)); }));
    EXPECT_EQ(answered.wait_for(kWait), std::future_status::ready);
    return answered.get();
  }

  std::uint32_t check(Json options = Json::object()) {
    const Reply reply = call("check", std::move(options));
    EXPECT_TRUE(reply.ok) << std::get<Json>(reply.body);
    return std::get<Json>(reply.body).at("handle").get<std::uint32_t>();
  }

  // Makes a call that ends the process on success; gives its error text, or "" once ended.
  std::string call_to_end(const std::string& operation, Json args) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto answered = answer->get_future();
    EXPECT_TRUE(service_->handle({"updater." + operation, operation, std::move(args), {}, "main"},
                                 [answer](Reply r) {
                                   answer->set_value(r.ok ? "answered" : std::get<Json>(r.body).get<std::string>());
                                 }));
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < kWait;) {
      if (ended_.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return "";
      if (answered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return answered.get();
    }
    return "neither answered nor ended";
  }

  // The folder the installer was placed in (the only one in the temporary root).
  fs::path update_folder() const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(temp_.path())) folders.push_back(e.path());
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders.front();
  }

  std::vector<std::string> events(const std::string& channel) {
    std::vector<std::string> names;
    for (const Json& e : host_.recorded(channel)->messages()) names.push_back(e.at("event"));
    return names;
  }

  TempFolder temp_;
  std::atomic<bool> administrator_{false};
  std::string platform_key_;
  std::string published_signature_;
  LoopbackServer server_;
  FakeHost host_;
  Handover handover_;
  std::promise<void> end_;
  std::future<void> ended_ = end_.get_future();
  std::unique_ptr<UpdaterService> service_;
};

TEST_F(UpdaterInstall, SetupProgramIsPlacedStartedForAnUpdateAndTheProcessEndsWithZero) {
  const std::string installer = "MZ\x90 setup program";
  publish(installer);
  const std::uint32_t handle = check();
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:7"}, {"handle", handle}}), "");

  const fs::path folder = update_folder();
  EXPECT_TRUE(folder.filename().string().starts_with("Flipledger-1.0.2-updater-"));
  EXPECT_EQ(handover_.program, (folder / "Flipledger-1.0.2-installer.exe").string());
  EXPECT_EQ(read_file(handover_.program), installer);
  EXPECT_EQ(handover_.parameters, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "\"C:/my files/x\""}));
  EXPECT_EQ(handover_.cleanups_before_start, 1);
  EXPECT_EQ(handover_.exit_code, 0);
  EXPECT_EQ(host_.resources().get(handle), nullptr);  // released by the clean-up
  const auto names = events("__CHANNEL__:7");
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "Started");
  EXPECT_EQ(names.back(), "Finished");
}

TEST_F(UpdaterInstall, PackageGoesThroughMsiexecAndArchivesStartTheirSetupProgram) {
  publish("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package");
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check()}}), "");
  const fs::path package = update_folder() / "Flipledger-1.0.2-installer.msi";
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(handover_.program, fixtures::system_msiexec());
  EXPECT_EQ(handover_.parameters,
            (std::vector<std::string>{"/i", "\"" + package.string() + "\"", "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"\"C:/my files/x\"\"\""}));
}

TEST_F(UpdaterInstall, ArchiveStartsTheSetupProgramItHolds) {
  publish(fixtures::make_zip({{"setup.exe", "MZ inner"}, {"notes.txt", "x"}}));
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check()}}), "");
  EXPECT_EQ(handover_.program, (update_folder() / "setup.exe").string());
  EXPECT_EQ(handover_.parameters.front(), "/P");
}

TEST_F(UpdaterInstall, FailuresAnswerTheCallAndLeaveTheUpdateOfferedWithNothingWritten) {
  publish("MZ signed by someone else", &other_key());
  const std::uint32_t handle = check();
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", handle}}),
            "The signature was created with a different key than the one provided");
  EXPECT_EQ(events("__CHANNEL__:1").back(), "Finished");
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  EXPECT_NE(host_.resources().get(handle), nullptr);

  publish("not an installer at all");
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:2"}, {"handle", check()}}),
            "invalid updater binary format");
  EXPECT_TRUE(fs::is_empty(temp_.path()));

  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:3"}, {"handle", 999}}),
            "The resource id 999 is invalid.");
  EXPECT_EQ(call_to_end("install", {{"handle", handle}}),
            "invalid args `onEvent` for command `updater.install`: command updater.install missing "
            "required key onEvent");
  EXPECT_EQ(handover_.exit_code, -1);
}

TEST_F(UpdaterInstall, DownloadKeepsVerifiedBytesThatInstallDownloadedStarts) {
  publish("MZ downloaded first");
  const Reply downloaded = call("download", {{"onEvent", "__CHANNEL__:4"}, {"handle", check()}});
  ASSERT_TRUE(downloaded.ok) << std::get<Json>(downloaded.body);
  EXPECT_TRUE(fs::is_empty(temp_.path()));  // nothing on disk until the install
  EXPECT_EQ(events("__CHANNEL__:4").back(), "Finished");

  EXPECT_EQ(call_to_end("installDownloaded", {{"handle", std::get<Json>(downloaded.body)}}), "");
  EXPECT_EQ(read_file(handover_.program), "MZ downloaded first");
  EXPECT_EQ(handover_.exit_code, 0);
}

// The Debian package's cases: the fixtures are made with dpkg-deb and stand in for pkexec with
// shell scripts, FIFOs and PATH, which a Windows build has none of.
#ifndef _WIN32
TEST_F(UpdaterInstall, DebianPackageIsNotAWindowsInstaller) {
  publish(fixtures::make_deb(temp_.path(), "1.0.2"));
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check()}}),
            "invalid updater binary format");
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  EXPECT_EQ(handover_.exit_code, -1);
}

// What the stand-ins for the administrator prompt and the installed program do.
struct StandIns {
  int prompt_status = 0;                 // pkexec's own status; 0: it runs what it was given
  std::string program_end = "exit 0";    // the installed program's last command, in its install mode
};

// A Linux build's updater that came from the package, with stand-ins for pkexec and for the
// installed program (which the prompt runs in its install mode) at the absolute paths the
// updater is given; PATH holds other programs of those names, which must never run. Each
// records its arguments, one a line, in the records folder; pkexec then runs the rest of its
// command line unless told to end with a status of its own (126: prompt dismissed, 127: refused
// or not runnable).
class PackageInstall : public UpdaterInstall {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(path_bin_);
    fs::create_directories(records_);
    saved_path_ = std::getenv("PATH");
    setenv("PATH", (path_bin_.string() + ":" + saved_path_).c_str(), 1);
    start(linux_identity(), {"/usr/bin/flipledger", "--flag", "two words", ""}, [this](InstallerPlatform& platform) {
      platform.paths.prompt = bin_ / "pkexec";
      platform.install_package = install_package;
      platform.packaged_program = [this](const PackageInstallPaths& paths) -> Result<fs::path> {
        EXPECT_EQ(paths.prompt, bin_ / "pkexec");
        if (!packaged_) return Error{"this copy was not installed from the package"};
        return program();
      };
    });
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  void stand_ins(const StandIns& behaviour) {
    fs::remove_all(records_);
    fs::create_directories(records_);
    const std::string record = "printf '%s\\n' \"$@\" > '" + records_.string() + "'/\"$(basename \"$0\")\"\n";
    script(bin_ / "pkexec", record + (behaviour.prompt_status ? "exit " + std::to_string(behaviour.prompt_status)
                                                               : std::string("exec \"$@\"")));
    // A gate, when the test made one, holds the program until the test writes a line to it.
    script(program(), record + "if [ -p '" + gate().string() + "' ]; then read line < '" + gate().string() +
                          "'; fi\n" + behaviour.program_end);
    // Found on PATH only: were they run, the updater would have looked a program up there.
    for (const std::string name : {"pkexec", "apt-get", "flipledger"})
      script(path_bin_ / name, "printf 'from PATH\\n' > '" + records_.string() + "/path-" + name + "'\nexit 0");
  }

  // The arguments a stand-in was run with, or "not run".
  std::string recorded(const std::string& name) const {
    const fs::path file = records_ / name;
    return fs::exists(file) ? read_file(file) : "not run";
  }

  // What the install mode was given after its program path for an update to 1.0.2.
  std::string install_mode_args() const {
    return "--install-update\n" + package_path() + "\n1.0.2\n" + published_signature_ + "\n";
  }

  fs::path program() const { return bin_ / "flipledger"; }
  fs::path gate() const { return bin_ / "gate"; }

  // Ready for another install in the same test.
  void forget_handover() {
    handover_.program.clear();
    handover_.parameters.clear();
    handover_.cleanups_before_start = -1;
    handover_.exit_code = -1;
    end_ = std::promise<void>();
    ended_ = end_.get_future();
  }

  void empty_temporary_folder() {
    fs::remove_all(temp_.path());
    fs::create_directories(temp_.path());
  }

  std::string package_path(const std::string& version = "1.0.2") const {
    return (update_folder() / ("Flipledger-" + version + "-installer.deb")).string();
  }

  std::atomic<bool> packaged_{true};
  TempFolder stand_in_root_;
  fs::path bin_ = stand_in_root_.path() / "bin";

 private:
  static void script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  fs::path path_bin_ = stand_in_root_.path() / "on-path";
  fs::path records_ = stand_in_root_.path() / "records";
  std::string saved_path_;
};

TEST_F(PackageInstall, InstallModeOfTheInstalledProgramIsFollowedByTheInstalledProgramWithTheSameArguments) {
  const std::string deb = fixtures::make_deb(temp_.path(), "1.0.2");
  for (const bool administrator : {true, false}) {
    SCOPED_TRACE(administrator ? "as root" : "through the prompt");
    empty_temporary_folder();
    forget_handover();
    administrator_ = administrator;
    stand_ins({});
    publish(deb);
    const std::uint32_t handle = check();
    const int cleanups = host_.cleanups;
    EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:9"}, {"handle", handle}}), "");

    // The installed program checks the package again as the administrator: it gets the user's
    // copy, the offered version and the manifest's signature, and no leave to downgrade.
    EXPECT_EQ(read_file(package_path()), deb);
    EXPECT_EQ(recorded("flipledger"), install_mode_args());
    EXPECT_EQ(recorded("pkexec"), administrator ? "not run" : program().string() + "\n" + install_mode_args());
    for (const std::string name : {"pkexec", "apt-get", "flipledger"}) EXPECT_EQ(recorded("path-" + name), "not run");
    // The program started is the one at this program's path, now the installed version's.
    EXPECT_EQ(handover_.program, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(handover_.parameters, (std::vector<std::string>{"--flag", "two words", ""}));
    EXPECT_EQ(handover_.cleanups_before_start, cleanups + 1);
    EXPECT_EQ(handover_.exit_code, 0);
    EXPECT_EQ(host_.resources().get(handle), nullptr);
    EXPECT_EQ(events("__CHANNEL__:9").back(), "Finished");
  }
}

// Only an older version goes as a downgrade, under the prompt of its own that names the running
// version and the older one; a newer version goes as an update even when downgrades are allowed.
TEST_F(PackageInstall, AnOlderVersionTheCheckAllowedGoesAsADowngradeNamingBothVersions) {
  administrator_ = false;
  stand_ins({});
  publish(fixtures::make_deb(temp_.path(), "1.0.2"));
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check({{"allowDowngrades", true}})}}),
            "");
  EXPECT_EQ(recorded("flipledger"), install_mode_args());

  empty_temporary_folder();
  forget_handover();
  stand_ins({});
  publish(fixtures::make_deb(temp_.path(), "1.0.0"), nullptr, "1.0.0");
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check({{"allowDowngrades", true}})}}),
            "");
  const std::string downgrade =
      "--install-downgrade\n1.0.1\n1.0.0\n" + package_path("1.0.0") + "\n" + published_signature_ + "\n";
  EXPECT_EQ(recorded("flipledger"), downgrade);
  EXPECT_EQ(recorded("pkexec"), program().string() + "\n" + downgrade);
}

TEST_F(PackageInstall, RefusedPromptOrFailedInstallAnswersTheCallAndKeepsThisVersionRunning) {
  struct Case {
    bool administrator;
    StandIns behaviour;
    std::string error;
    bool program_ran;
  };
  const std::string head = "The update was not installed: ";
  const std::vector<Case> cases = {
      {false, {.prompt_status = 126}, head + "the administrator prompt was dismissed", false},
      {false, {.prompt_status = 127},
       head + "pkexec ended with status 127: the administrator's rights were refused, or " + program().string() +
           " could not be run",
       false},
      // The install mode's own reason, as it wrote it.
      {false, {.program_end = "echo 'apt-get ended with status 100'; exit 1"}, head + "apt-get ended with status 100", true},
      {true, {.program_end = "echo 'The signature verification failed'; exit 1"},
       head + "The signature verification failed", true},
      // As root there is no prompt: the program's own 126 or 127 is only a status.
      {true, {.program_end = "exit 127"}, head + program().string() + " ended with status 127", true},
      {true, {.program_end = "kill -TERM $$"}, head + program().string() + " was ended by signal 15", true},
  };
  publish(fixtures::make_deb(temp_.path(), "1.0.2"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    administrator_ = c.administrator;
    stand_ins(c.behaviour);
    const std::uint32_t handle = check();
    EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", handle}}), c.error);
    EXPECT_EQ(recorded("flipledger") != "not run", c.program_ran);
    EXPECT_EQ(handover_.exit_code, -1);
    EXPECT_EQ(host_.cleanups, 0);
    EXPECT_NE(host_.resources().get(handle), nullptr);  // offered still: the page may try again
  }
}

TEST_F(PackageInstall, CopyNotFromThePackageMissingPromptAndWindowsInstallersAreRefused) {
  publish(fixtures::make_deb(temp_.path(), "1.0.2"));
  packaged_ = false;
  stand_ins({});
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check()}}),
            "The update was not installed: this copy was not installed from the package");
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  EXPECT_EQ(recorded("flipledger"), "not run");

  packaged_ = true;
  administrator_ = false;
  fs::remove(bin_ / "pkexec");
  EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", check()}}),
            "The update was not installed: " + (bin_ / "pkexec").string() +
                " could not be started: No such file or directory (os error 2)");
  EXPECT_EQ(recorded("path-pkexec"), "not run");

  empty_temporary_folder();
  for (const std::string& windows : {std::string("MZ setup"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"),
                                     fixtures::make_zip({{"setup.exe", "MZ inner"}})}) {
    publish(windows);
    EXPECT_EQ(call_to_end("install", {{"onEvent", "__CHANNEL__:2"}, {"handle", check()}}),
              "invalid updater binary format");
    EXPECT_TRUE(fs::is_empty(temp_.path()));
  }
  EXPECT_EQ(handover_.exit_code, -1);
}

TEST_F(PackageInstall, WaitingForTheInstallHoldsNoWorkerAndLeavesTheCallOpen) {
  administrator_ = true;
  ASSERT_EQ(mkfifo(gate().c_str(), 0600), 0);
  stand_ins({});
  publish(fixtures::make_deb(temp_.path(), "1.0.2"));
  auto outcome = std::async(std::launch::async, [this, handle = check()] {
    return call_to_end("install", {{"onEvent", "__CHANNEL__:1"}, {"handle", handle}});
  });
  // The program has started once it recorded its arguments; it now waits at the gate.
  for (auto start = std::chrono::steady_clock::now();
       recorded("flipledger") == "not run" && std::chrono::steady_clock::now() - start < kWait;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(recorded("flipledger"), "not run");

  // Every worker of the pool is free: tasks that need all of them at once all run.
  constexpr int kWorkers = 2;  // FakeHost's pool
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  std::vector<std::future<bool>> met;
  for (int i = 0; i < kWorkers; ++i) {
    auto task = std::make_shared<std::packaged_task<bool()>>([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      return all_in.wait_for(lock, kWait, [&] { return arrived == kWorkers; });
    });
    met.push_back(task->get_future());
    asio::post(host_.executor(), [task] { (*task)(); });
  }
  for (auto& m : met) EXPECT_TRUE(m.get());
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(handover_.exit_code, -1);

  std::ofstream(gate()) << "go\n";
  EXPECT_EQ(outcome.get(), "");
  EXPECT_EQ(handover_.exit_code, 0);
}

// The clean-up a check registers outlives the service only weakly: an install that ends while
// the program closes must not reach the host through it.
TEST_F(PackageInstall, CleanUpOfAPendingUpdateNoLongerReachesTheHostOnceTheUpdaterExited) {
  publish(fixtures::make_deb(temp_.path(), "1.0.2"));
  auto pending = host_.resources().get_as<PendingUpdate>(check());
  ASSERT_NE(pending, nullptr);
  const auto cleanup = pending->pre_exit_cleanup;
  service_->on_exit();
  EXPECT_FALSE(cleanup());
  service_.reset();
  EXPECT_FALSE(cleanup());
  EXPECT_EQ(host_.cleanups, 0);
}
#endif

}  // namespace
}  // namespace flipledger::update
