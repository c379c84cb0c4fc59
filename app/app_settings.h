#pragma once
// Flipledger's own configuration: its identity, its window, its icons and its updater settings.

#include "app_config.h"
#include "bridge/payload.h"
#include "package_install_paths.h"
#include "result.h"

namespace flipledger {

// Who the program is: name, version (from the build), identifier, description.
Identity app_identity();

// The updater settings compiled in from the build options.
bridge::Json compiled_updater_settings();

// The programs and folders a Debian package update is installed with, compiled in.
update::PackageInstallPaths compiled_package_install_paths();

// Builds the record around the given updater settings; fails when they are rejected or the
// version does not parse.
Result<AppConfig> make_app_config(bridge::Json updater_settings);

// The application's configuration: make_app_config(compiled_updater_settings()).
Result<AppConfig> build_app_config();

}  // namespace flipledger
