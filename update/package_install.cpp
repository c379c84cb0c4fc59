#include "package_install.h"

#include <optional>
#include <string>

#include "package_install_mode.h"
#include "semver.h"

namespace flipledger::update {
namespace {

// The running version that an older offered one replaces: then the install mode's downgrade,
// whose prompt names both versions. An update that is newer goes as an update.
std::optional<std::string> replaced_version(const PendingUpdate& update) {
  const auto offered = SemVer::parse(update.version);
  const auto running = SemVer::parse(update.current_version);
  if (update.allow_downgrades && offered && running && *offered < *running) return update.current_version;
  return std::nullopt;
}

}  // namespace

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
    failed(package_not_installed(command.program + " could not be started: " + started.error().text));
}


Error package_install_failure(const platform::ProcessOutcome& outcome, bool through_prompt,
                              const std::filesystem::path& program) {
  const std::string said = outcome.output.substr(0, outcome.output.find('\n'));
  if (!said.empty()) return package_not_installed(said);
  const platform::ProcessEnd& end = outcome.end;
  if (through_prompt && end.exited && end.code == 126)
    return package_not_installed("the administrator prompt was dismissed");
  // pkexec's 127 covers both a refusal and a program it could not run.
  if (through_prompt && end.exited && end.code == 127)
    return package_not_installed("pkexec ended with status 127: the administrator's rights were refused, or " +
                         program.string() + " could not be run");
  if (end.exited) return package_not_installed(program.string() + " ended with status " + std::to_string(end.code));
  return package_not_installed(program.string() + " was ended by signal " + std::to_string(end.code));
}

}  // namespace flipledger::update
