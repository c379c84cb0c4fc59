#pragma once
// The "updater" facility of the bridge.

#include <memory>
#include <string>
#include <vector>

#include "bridge/service.h"
#include "platform_identity.h"
#include "semver.h"
#include "update_install.h"
#include "updater_config.h"

namespace flipledger::update {

struct UpdaterContext;

// The version of this program, the one updates are compared with.
const SemVer& running_version();

class UpdaterService : public bridge::Service {
 public:
  // `process_args`: the process's command line as captured at start-up, program path first.
  UpdaterService(UpdaterConfig config, std::vector<std::string> process_args,
                 PlatformIdentity identity = build_identity(), SemVer running = running_version(),
                 InstallerPlatform installer_platform = {});
  ~UpdaterService() override;
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  std::string name() const override { return "updater"; }
  void setup(bridge::HostContext& host) override;
  bool handle(bridge::Invocation call, bridge::Respond respond) override;
  // Requests still in progress end at once: closing the window does not wait for the network.
  // An install that ends from now on no longer reaches the host.
  void on_exit() override;

 private:
  std::shared_ptr<UpdaterContext> context_;
};

}  // namespace flipledger::update
