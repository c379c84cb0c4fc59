#include "update_install.h"

#include <optional>
#include <string>

#include "installer_args.h"
#include "minisign_verify.h"
#include "package_install_mode.h"
#include "semver.h"

namespace flipledger::update {
namespace {

// The running program's own arguments, without its path.
std::vector<std::string> handed_on_arguments(const PendingUpdate& update) {
  const auto& args = update.process_args;
  return {args.empty() ? args.end() : args.begin() + 1, args.end()};
}

void start_windows_installer(const PlacedInstaller& installer, const PendingUpdate& update,
                             const InstallerPlatform& platform) {
  const WindowsInstallConfig windows = update.config.windows.value_or(WindowsInstallConfig{});
  const InstallerCommand command =
      installer_command(installer, windows.install_mode, handed_on_arguments(update), windows.installer_args);
  if (update.pre_exit_cleanup) update.pre_exit_cleanup();
  start_and_exit(platform.process, command.program, command.parameters);
}

constexpr std::string_view kNotInstalled = "The update was not installed: ";

Error not_installed(const std::string& why) { return Error{std::string(kNotInstalled) + why}; }

// The running version that an older offered one replaces: then the install mode's downgrade,
// whose prompt names both versions. An update that is newer goes as an update.
std::optional<std::string> replaced_version(const PendingUpdate& update) {
  const auto offered = SemVer::parse(update.version);
  const auto running = SemVer::parse(update.current_version);
  if (update.allow_downgrades && offered && running && *offered < *running) return update.current_version;
  return std::nullopt;
}

// The process keeps running while the install mode works: a refused prompt or a failed
// install leaves this version in use, with the page's call failing as for any install error.
void install_package(const PlacedInstaller& package, const std::filesystem::path& program,
                     std::shared_ptr<const PendingUpdate> update, const InstallerPlatform& platform,
                     InstallFailed failed) {
  const bool as_administrator = platform.runs_as_administrator();
  const PackageInstallRequest request{package.path, update->version, update->signature, replaced_version(*update)};
  const InstallerCommand command = install_mode_command(program, request, as_administrator, platform.paths.prompt);
  const bool through_prompt = !as_administrator;
  auto on_end = [update, process = platform.process, failed, through_prompt, program](platform::ProcessOutcome outcome) {
    if (!outcome.end.succeeded()) return failed(package_install_failure(outcome, through_prompt, program));
    if (!update->pre_exit_cleanup || !update->pre_exit_cleanup()) return;
    restart_and_exit(process, handed_on_arguments(*update));
  };
  platform::RunOptions options;
  options.output = platform::ProcessOutput::captured;
  if (auto started = platform.start_watched(command.program, command.parameters, options, std::move(on_end)); !started)
    failed(not_installed(command.program + " could not be started: " + started.error().text));
}

}  // namespace

Result<std::vector<std::uint8_t>> download_and_verify(const PendingUpdate& update,
                                                      const DownloadOverrides& overrides,
                                                      const ProgressEvent& on_event) {
  HttpOptions options;
  options.headers = overrides.headers.value_or(update.headers);
  options.timeout = overrides.timeout;
  options.proxy = update.proxy;
  options.accept_invalid_certs = update.config.dangerous_accept_invalid_certs;
  options.accept_invalid_hostnames = update.config.dangerous_accept_invalid_hostnames;
  options.abandoned = overrides.abandoned;
  auto bytes = download_installer(update.download_url, std::move(options), on_event);
  if (!bytes) return bytes.error();
  if (auto verified = verify_minisign(*bytes, update.signature, update.config.pubkey); !verified)
    return verified.error();
  return bytes;
}

void install_verified(std::span<const std::uint8_t> bytes, std::shared_ptr<const PendingUpdate> update,
                      const PlatformIdentity& identity, const InstallerPlatform& platform,
                      InstallFailed failed) {
  auto kind = recognise_download(bytes);
  if (!kind) return failed(kind.error());
  if (!installs_on(*kind, identity)) return failed(Error{"invalid updater binary format"});
  std::filesystem::path program;
  if (*kind == DownloadKind::DebianPackage) {
    auto packaged = platform.packaged_program(platform.paths);
    if (!packaged) return failed(not_installed(packaged.error().text));
    program = std::move(*packaged);
  }
  const std::string name = update->product_name + "-" + update->version;
  auto folder = create_update_folder(platform.temporary_root(), name, platform.random);
  if (!folder) return failed(folder.error());
  auto installer = place_installer(bytes, *kind, *folder, name);
  if (!installer) return failed(installer.error());
  if (installer->type == InstallerType::Deb)
    return install_package(*installer, program, std::move(update), platform, std::move(failed));
  start_windows_installer(*installer, *update, platform);
}

Error package_install_failure(const platform::ProcessOutcome& outcome, bool through_prompt,
                              const std::filesystem::path& program) {
  const std::string said = outcome.output.substr(0, outcome.output.find('\n'));
  if (!said.empty()) return not_installed(said);
  const platform::ProcessEnd& end = outcome.end;
  if (through_prompt && end.exited && end.code == 126)
    return not_installed("the administrator prompt was dismissed");
  // pkexec's 127 covers both a refusal and a program it could not run.
  if (through_prompt && end.exited && end.code == 127)
    return not_installed("pkexec ended with status 127: the administrator's rights were refused, or " +
                         program.string() + " could not be run");
  if (end.exited) return not_installed(program.string() + " ended with status " + std::to_string(end.code));
  return not_installed(program.string() + " was ended by signal " + std::to_string(end.code));
}

}  // namespace flipledger::update
