#include "app_services.h"

#include <memory>

#include "app_config.h"
#include "updater_config.h"
#include "updater_service.h"

namespace flipledger {

void register_app_services(bridge::ServiceRegistry& registry, const std::vector<std::string>& process_args) {
  // Settings the updater rejects also fail the configuration, which ends the start-up.
  if (auto updater = update::UpdaterConfig::from_json(compiled_updater_settings()); updater)
    registry.add(std::make_unique<update::UpdaterService>(std::move(updater.value()), process_args));
}

}  // namespace flipledger
