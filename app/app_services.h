#pragma once
// The application's services, registered in their fixed order: store, dialog, fs, updater,
// process, backup. Shared by the program and its end-to-end test harness.

#include <memory>
#include <string>
#include <vector>

#include "bridge/service_registry.h"
#include "platform/dialogs.h"
#include "update_install.h"

namespace flipledger {

// `process_args`: the process's command line, program path first (a restart repeats it).
// `dialogs`: the native dialogs and message boxes.
// `installer`: how this build installs an update it downloaded: the Debian package's install on
// Linux (debian_installer()); on Windows the default, the setup program started by the shell.
void register_app_services(bridge::ServiceRegistry& registry, const std::vector<std::string>& process_args,
                           std::shared_ptr<platform::DialogPresenter> dialogs,
                           update::InstallerPlatform installer = {});

// The Linux build's installer: the packaged program run in its install mode (Linux only).
update::InstallerPlatform debian_installer();

}  // namespace flipledger
