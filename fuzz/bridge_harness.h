#pragma once
// A call handler as the host builds it, with the real permission list and a "store" that
// answers every operation at once with the arguments it was given, so the fuzzed calls go
// through the checks, the service and the reply's JSON text.

#include <memory>
#include <string>

#include "bridge/call_handler.h"
#include "bridge/page_scripts.h"

namespace flipledger::fuzz {

// The key the seeds carry; the page gets a random one.
inline const std::string kCallKey = "0123456789abcdefghij";

class DiscardingPage final : public bridge::PageLink {
 public:
  void run_script(std::string) override { ++scripts_run; }
  void post_to_main(std::function<void()> task) override { task(); }
  int scripts_run = 0;
};

class EchoStore final : public bridge::Service {
 public:
  std::string name() const override { return "store"; }
  bool handle(bridge::Invocation call, bridge::Respond respond) override {
    if (call.operation == "set") return false;  // also the "not found" path
    respond(bridge::Reply::value({{"args", bridge::payload_as_json(call.args)},
                                  {"window", call.window}}));
    return true;
  }
};

struct BridgeHarness {
  DiscardingPage page;
  bridge::HostRuntime runtime{page};
  PermissionList permissions{resolved_permissions()};
  bridge::ServiceRegistry services;
  std::unique_ptr<bridge::CallHandler> handler;

  BridgeHarness() {
    services.add(std::make_unique<EchoStore>());
    handler = std::make_unique<bridge::CallHandler>(kCallKey, permissions, services, runtime, page);
  }
  ~BridgeHarness() { runtime.stop_workers(); }
};

}  // namespace flipledger::fuzz
