// Installs the update a server offers as the Windows program does, through the real platform:
// the check, the download, the signature, the installer placed in TEMPORARY_ROOT and started
// through the shell, and the end of this process with 0. Each ARGUMENT is one of this program's
// own, to be handed on to the installed program. --system-root sets SYSTEMROOT (where msiexec.exe
// is looked for) in this process: Wine gives every process its own, whatever its parent set.
//   windows_install_run [--system-root FOLDER] MANIFEST_URL PUBLIC_KEY TEMPORARY_ROOT [ARGUMENT...]
// A failure writes its text to standard output and ends with 1.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/process_arguments.h"
#include "platform/wide_text_win.h"
#include "platform_identity.h"
#include "semver.h"
#include "updater_config.h"
#include "updater_service.h"

namespace {

using namespace flipledger;
using bridge::Json;

int fail(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 1;
}

// Makes a call and waits for its answer; an install that succeeds ends the process instead.
bridge::Reply call(update::UpdaterService& service, const std::string& operation, Json args) {
  auto answer = std::make_shared<std::promise<bridge::Reply>>();
  auto answered = answer->get_future();
  if (!service.handle({"updater." + operation, operation, std::move(args), {}, "main"},
                      [answer](bridge::Reply r) { answer->set_value(std::move(r)); }))
    return bridge::Reply{false, Json("the updater does not know " + operation)};
  if (answered.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
    return bridge::Reply{false, Json(operation + " gave no answer")};
  return answered.get();
}

std::string error_text(const bridge::Reply& reply) {
  const Json& body = std::get<Json>(reply.body);
  return body.is_string() ? body.get<std::string>() : body.dump();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::process_arguments(argc, argv);
  if (args.size() > 2 && args[1] == "--system-root") {
    if (_wputenv_s(L"SYSTEMROOT", platform::wide_text(args[2]).c_str()) != 0) return fail("SYSTEMROOT was not set");
    args.erase(args.begin() + 1, args.begin() + 3);
  }
  if (args.size() < 4)
    return fail("usage: windows_install_run [--system-root FOLDER] MANIFEST_URL PUBLIC_KEY TEMPORARY_ROOT [ARGUMENT...]");
  const Json settings = {{"endpoints", {args[1]}}, {"dangerousInsecureTransportProtocol", true}, {"pubkey", args[2]}};
  auto config = update::UpdaterConfig::from_json(settings);
  if (!config) return fail(config.error().text);
  update::InstallerPlatform installer;
  const std::filesystem::path root(std::u8string(args[3].begin(), args[3].end()));
  installer.temporary_root = [root] { return root; };
  std::vector<std::string> process_args{args[0]};
  process_args.insert(process_args.end(), args.begin() + 4, args.end());

  update::fixtures::FakeHost host;
  update::UpdaterService service(std::move(config.value()), std::move(process_args), update::windows_identity(),
                                 update::SemVer::parse("1.0.1").value(), std::move(installer));
  service.setup(host);
  const bridge::Reply checked = call(service, "check", Json::object());
  if (!checked.ok) return fail(error_text(checked));
  const Json& offered = std::get<Json>(checked.body);
  if (!offered.is_object() || !offered.contains("handle")) return fail("no update was offered: " + offered.dump());
  const Json handle = offered.at("handle");
  const bridge::Reply installed = call(service, "install", {{"onEvent", "__CHANNEL__:1"}, {"handle", handle}});
  return fail(installed.ok ? "the install answered instead of ending the process" : error_text(installed));
}
