/*
 * Accepts the running program only after two checks in order: its path equals the configured one,
 * then dpkg-query names the package as that file's owner. A failure at either step gives the same
 * error.
 */
#include "package_origin.h"

#include "platform/process_launch.h"

namespace flipledger::update {

Result<std::filesystem::path> packaged_program(const PackageInstallPaths& paths) {
  const Error not_packaged{"this copy was not installed from the " + paths.package_name +
                           " package; updates come through that package"};
  auto running = platform::running_program_path();
  if (!running || *running != paths.installed_program) return not_packaged;
  // "flipledger: /usr/bin/flipledger" when the package owns the file.
  const platform::RunOptions options{tool_environment(), std::chrono::minutes(1), platform::ProcessOutput::captured};
  auto owner = platform::run_process(paths.package_query.string(), {"-S", paths.installed_program.string()}, options);
  // The colon and space end the name, so an owner called "flipledger-extra" does not match.
  if (!owner || !owner->end.succeeded() || !owner->output.starts_with(paths.package_name + ": "))
    return not_packaged;
  return *running;
}

}  // namespace flipledger::update
