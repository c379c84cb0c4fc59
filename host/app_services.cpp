#include "app_services.h"

#include <memory>

#include "store_service.h"

namespace flipledger {

void register_app_services(bridge::ServiceRegistry& registry) {
  registry.add(std::make_unique<store::StoreService>(store::app_data_folder("com.quorvex.flipledger")));
}

}  // namespace flipledger
