#pragma once
// The program's install mode: the side with the administrator's rights installs only what the
// signature covers. The user's side verified the download, but a file of the user's can be
// rewritten by any process of the same user until the package tool reads it; so the install
// mode reads the package once, into a folder only the administrator can write, checks the
// signature and the package's own name and version there, and only then runs the package tool
// on that copy with a clean environment and a time limit.
//
// Nothing the caller says decides a downgrade: the install mode reads the installed version
// itself. An update never installs an older version; a downgrade has an option of its own,
// so that the prompt shows the downgrade's own message with both versions on its command line,
// and installs only when those are the installed version and an older one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer_args.h"
#include "package_install_paths.h"
#include "result.h"

namespace flipledger::update {

// The hidden options that start the install mode, first after the program's path:
//   --install-update PACKAGE VERSION SIGNATURE
//   --install-downgrade INSTALLED_VERSION VERSION PACKAGE SIGNATURE
// The versions come first in a downgrade's command line, where the prompt shows it.
inline constexpr std::string_view kInstallModeOption = "--install-update";
inline constexpr std::string_view kDowngradeModeOption = "--install-downgrade";

// A package is far smaller; a larger file is refused unread.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;

struct PackageInstallRequest {
  std::filesystem::path package;  // the user's copy; only read, never trusted
  std::string version;    // the offered version: the package's control Version must equal it
  std::string signature;  // base64 minisign signature, as the manifest gave it
  // A downgrade: the installed version that the older offered one replaces. It must be the
  // installed version, which the install mode reads itself.
  std::optional<std::string> replaces;
};

// The command that runs `program` in its install mode for `request` (a downgrade's option when
// it replaces a version): through `prompt` (pkexec) unless this process already is the
// administrator. Each parameter is one whole argument.
InstallerCommand install_mode_command(const std::filesystem::path& program, const PackageInstallRequest& request,
                                      bool as_administrator, const std::filesystem::path& prompt);

// The package tool's arguments for the verified copy: "--allow-downgrades" only for a downgrade
// whose versions were checked.
std::vector<std::string> package_tool_arguments(const std::filesystem::path& copy, bool allow_downgrades);

// Installs the request as the administrator: copies the package (a regular file, opened
// without following a link, at most kMaxPackageBytes) into a new 0700 folder under
// `paths.work_parent` (which must belong to this user and be writable by no one else), checks
// its signature against `public_key`, its control Package (`paths.package_name`) and Version
// against the request, and that Version against the installed one: not older for an update,
// older for a downgrade, whose `replaces` must be the installed version; then runs the package
// tool and removes the folder. The failure's text, e.g. "apt-get ended with status 100".
Result<void> install_as_administrator(const PackageInstallRequest& request, std::string_view public_key,
                                      const PackageInstallPaths& paths);

// The install mode when `arguments` (without the program's path) start with one of its options:
// refuses unless run as the administrator, installs, writes a failure's text as one line to
// standard output (the user's side reads it) and gives the exit status, 0 once installed.
// Nothing when the program should start as usual.
std::optional<int> run_install_mode(const std::vector<std::string>& arguments, std::string_view public_key,
                                    const PackageInstallPaths& paths);

}  // namespace flipledger::update
