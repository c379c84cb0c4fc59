#pragma once
// The application's services, registered in their fixed order: store, dialog, fs, updater,
// process. Shared by the program and its end-to-end test harness.

#include <memory>
#include <string>
#include <vector>

#include "bridge/service_registry.h"
#include "platform/dialogs.h"

namespace flipledger {

// `process_args`: the process's command line, program path first (a restart repeats it).
// `dialogs`: the native dialogs and message boxes.
void register_app_services(bridge::ServiceRegistry& registry, const std::vector<std::string>& process_args,
                           std::shared_ptr<platform::DialogPresenter> dialogs);

}  // namespace flipledger
