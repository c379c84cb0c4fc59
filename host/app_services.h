#pragma once
// The application's services, registered in their fixed order: store, dialog, fs, updater,
// process. Shared by the program and its end-to-end test harness.

#include "bridge/service_registry.h"

namespace flipledger {

void register_app_services(bridge::ServiceRegistry& registry);

}  // namespace flipledger
