#pragma once
// The application's services in registration order: the order in which they are set up,
// their page scripts run and they receive the exit notification.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/service.h"

namespace flipledger::bridge {

class ServiceRegistry {
 public:
  void add(std::unique_ptr<Service> service) { services_.push_back(std::move(service)); }
  // The service of that facility name, or nullptr.
  Service* find(std::string_view name) const;

  void setup_all(HostContext& host);
  void notify_exit();
  // The non-empty page scripts, in registration order.
  std::vector<std::string> page_scripts() const;
  std::vector<std::string> names() const;

 private:
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace flipledger::bridge
