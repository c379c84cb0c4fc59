/*
 * Asks the system's package tools about versions by running them as child processes under shared
 * options: one query for the installed version, one comparison of two versions. A tool that cannot
 * be run, or an answer outside the expected form, becomes an error, so a failed query is not taken
 * for a version or an order.
 */
#include "installed_package.h"

#include <chrono>

#include "platform/process_launch.h"

namespace flipledger::update {
namespace {

constexpr auto kQueryLimit = std::chrono::minutes(1);

platform::RunOptions query_options() {
  return {tool_environment(), kQueryLimit, platform::ProcessOutput::captured};
}

}  // namespace

Result<std::string> installed_version(const PackageInstallPaths& paths) {
  const Error unknown{"the installed version of " + paths.package_name + " cannot be read"};
  // "installed 1.0.1"; a package removed with its configuration kept has a Version too, so the
  // state is asked for with it.
  auto query = platform::run_process(paths.package_query.string(),
                                     {"--show", "--showformat=${db:Status-Status} ${Version}", paths.package_name},
                                     query_options());
  if (!query || !query->end.succeeded()) return unknown;
  constexpr std::string_view kInstalled = "installed ";
  const std::string& said = query->output;
  // Exactly one word has to follow the state: "installed 1.0.1" gives "1.0.1", while "config-files
  // 1.0.1" lacks the prefix.
  if (!said.starts_with(kInstalled) || said.size() == kInstalled.size() ||
      said.find_first_of(" \n\r\t", kInstalled.size()) != std::string::npos)
    return unknown;
  return said.substr(kInstalled.size());
}

Result<bool> version_older(const std::string& a, const std::string& b, const PackageInstallPaths& paths) {
  const Error not_compared{"the versions \"" + a + "\" and \"" + b + "\" cannot be compared"};
  auto compared = platform::run_process(paths.version_compare.string(), {"--compare-versions", a, "lt", b},
                                        query_options());
  // Exit code 1 is an answer here, so the test is whether the process ended by itself in time, not
  // whether it succeeded.
  if (!compared || !compared->end.exited || compared->timed_out) return not_compared;
  // 0: older, 1: not older; anything else is dpkg's own failure.
  if (compared->end.code == 0) return true;
  if (compared->end.code == 1) return false;
  return not_compared;
}

}  // namespace flipledger::update
