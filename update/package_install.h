#pragma once
// Installing a verified Debian package on Linux: the installed program runs in its install mode
// (package_install_mode.h), through the administrator prompt unless already the administrator,
// while this program goes on running; once it succeeded the installed program starts in its
// place. Builds for systems without Debian packages leave package_install.cpp out.

#include <filesystem>
#include <memory>
#include <string>

#include "installer_placement.h"
#include "pending_update.h"
#include "platform/process_launch.h"
#include "result.h"
#include "update_install.h"

namespace flipledger::update {

// The text of every reason a package update did not happen.
inline Error package_not_installed(const std::string& why) {
  return Error{"The update was not installed: " + why};
}

// The InstallerPlatform::install_package of a build that installs Debian packages.
void install_package(const PlacedInstaller& package, const std::filesystem::path& program,
                     std::shared_ptr<const PendingUpdate> update, const InstallerPlatform& platform,
                     InstallFailed failed);

// Why the install mode did not install the update: the text it wrote, else how `program` (or,
// `through_prompt`, pkexec: 126 the prompt was dismissed, 127 refused or unable to run it)
// ended.
Error package_install_failure(const platform::ProcessOutcome& outcome, bool through_prompt,
                              const std::filesystem::path& program);

}  // namespace flipledger::update
