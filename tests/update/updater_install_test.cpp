#include "updater_service.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/resource_table.h"
#include "fake_host.h"
#include "loopback_server.h"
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
using fixtures::ZipEntry;

constexpr auto kWait = std::chrono::seconds(30);

// What the service asked the operating system to do at the end.
struct Handover {
  std::string program;
  std::vector<std::string> parameters;
  int cleanups_before_start = -1;
  int exit_code = -1;
};

// Everything an updater service needs, with a recording end instead of a real one.
class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallerPlatform platform;
    platform.temporary_root = [this] { return temp_.path(); };
    platform.process.start = [this](const std::string& program, const std::vector<std::string>& parameters) {
      handover_.program = program;
      handover_.parameters = parameters;
      handover_.cleanups_before_start = host_.cleanups;
      return Result<void>{};
    };
    platform.process.exit = [this](int code) {
      handover_.exit_code = code;
      end_.set_value();
    };
    Json settings = {{"endpoints", {server_.url("/latest.json")}},
                     {"dangerousInsecureTransportProtocol", true},
                     {"pubkey", right_key().public_key_base64()}};
    service_ = std::make_unique<UpdaterService>(
        UpdaterConfig::from_json(settings).value(),
        std::vector<std::string>{"/usr/bin/flipledger", "C:/my files/x"}, windows_identity(),
        SemVer::parse("1.0.1").value(), std::move(platform));
    service_->setup(host_);
  }

  // Publishes `installer` as version 1.0.2, signed by `signer`.
  void publish(const std::string& installer, const MinisignKey* signer = nullptr) {
    server_.route("/download/installer", Route{.body = installer});
    const Json manifest = {
        {"version", "1.0.2"},
        {"platforms",
         {{"windows-x86_64-nsis",
           {{"url", server_.url("/download/installer")},
            {"signature", fixtures::base64_encode((signer ? signer : &right_key())->sign(installer))}}}}}};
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

  std::uint32_t check() {
    const Reply reply = call("check", Json::object());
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
  EXPECT_EQ(handover_.program, "msiexec");
  EXPECT_EQ(handover_.parameters,
            (std::vector<std::string>{"/i", "\"" + package.string() + "\"", "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"\"C:/my files/x\"\"\""}));
}

TEST_F(UpdaterInstall, ArchiveStartsTheSetupProgramItHolds) {
  publish(fixtures::make_zip(temp_.path(), {{"setup.exe", "MZ inner"}, {"notes.txt", "x"}}));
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

}  // namespace
}  // namespace flipledger::update
