/*
 * Walks the owned services in the order they were added, for lookup, setup, exit and scripts
 * alike.
 */
#include "bridge/service_registry.h"

namespace flipledger::bridge {

// A linear search in which the first match wins, so a later service with a duplicate name is never
// found. The pointer stays owned by the registry.
Service* ServiceRegistry::find(std::string_view name) const {
  for (const auto& s : services_)
    if (s->name() == name) return s.get();
  return nullptr;
}

void ServiceRegistry::setup_all(HostContext& host) {
  for (const auto& s : services_) s->setup(host);
}

void ServiceRegistry::notify_exit() {
  for (const auto& s : services_) s->on_exit();
}

std::vector<std::string> ServiceRegistry::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& s : services_)
    if (auto script = s->page_script(); !script.empty()) scripts.push_back(std::move(script));
  return scripts;
}

std::vector<std::string> ServiceRegistry::names() const {
  std::vector<std::string> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

}  // namespace flipledger::bridge
