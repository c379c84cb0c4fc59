#pragma once
// The application's services, registered in their fixed order: store, dialog, fs, updater,
// process. Shared by the program and its end-to-end test harness.

#include <string>
#include <vector>

#include "bridge/service_registry.h"

namespace flipledger {

// `process_args`: the process's command line, program path first (a restart repeats it).
void register_app_services(bridge::ServiceRegistry& registry, const std::vector<std::string>& process_args);

}  // namespace flipledger
