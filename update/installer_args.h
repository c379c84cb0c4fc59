#pragma once
// The command that starts a placed installer for an in-place update: which program, and the
// parameters that the system's shell would join with single spaces into its command line.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer_placement.h"
#include "updater_config.h"

namespace flipledger::update {

struct InstallerCommand {
  std::string program;                  // the installer, "msiexec", or the install mode's
  std::vector<std::string> parameters;  // each one already quoted for the installer
};

// The command of a Windows installer (nsis or msi; a Debian package goes through the install
// mode, package_install_mode.h).
// `handed_on` are the running program's own arguments (without its path), passed through so
// that the installer can start the application again with them; `extra` is the configured
// "installerArgs". Handed-on arguments that are not UTF-8 are mended before quoting.
InstallerCommand installer_command(const PlacedInstaller& installer, InstallMode mode,
                                   const std::vector<std::string>& handed_on,
                                   const std::vector<std::string>& extra);

// Windows command-line quoting, with "/" also forcing quotes so the installer cannot take an
// argument for one of its own switches.
std::string escape_nsis_argument(std::string_view argument);

// Quoting for one argument inside the double-quoted LAUNCHAPPARGS property of msiexec.
std::string escape_msi_argument(std::string_view argument);

}  // namespace flipledger::update
