/*
 * Fills an installer record with the compiled-in paths and two functions of the update code, for
 * the updater service to use.
 */
#include "app_services.h"
#include "app_settings.h"
#include "package_install.h"
#include "package_origin.h"

namespace flipledger {

update::InstallerPlatform debian_installer() {
  update::InstallerPlatform installer;
  installer.paths = compiled_package_install_paths();
  installer.packaged_program = update::packaged_program;
  installer.install_package = update::install_package;
  return installer;
}

}  // namespace flipledger
