#pragma once
// The built-in facility "handle": `handle.close` releases one object of the handle table.

#include "bridge/resource_table.h"
#include "bridge/service.h"

namespace flipledger::bridge {

class HandleService final : public Service {
 public:
  explicit HandleService(ResourceTable& resources) : resources_(resources) {}
  std::string name() const override { return "handle"; }
  bool handle(Invocation call, Respond respond) override;

 private:
  ResourceTable& resources_;
};

}  // namespace flipledger::bridge
