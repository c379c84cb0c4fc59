#pragma once
// The updater's bridge operations. Each one reads its arguments, answers argument errors at
// once, and does its waiting on the host's worker pool; `respond` is called exactly once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/service.h"
#include "host_link.h"
#include "platform_identity.h"
#include "semver.h"
#include "update_check.h"
#include "update_install.h"
#include "updater_config.h"

namespace flipledger::update {

// What every operation works with; shared by the tasks still running.
struct UpdaterContext {
  bridge::HostContext* host = nullptr;
  UpdaterConfig config;
  PlatformIdentity identity;
  SemVer running_version;
  std::vector<std::string> process_args;
  InstallerPlatform installer_platform;
  std::atomic<bool> closing{false};  // the window has closed: requests in progress end
  std::shared_ptr<HostLink> host_link;  // what pending updates' clean-ups reach the host by
};

using UpdaterOperation = void (*)(std::shared_ptr<const UpdaterContext>, bridge::Invocation,
                                  bridge::Respond);

// updater.check: options headers, timeout, proxy, target, allowDowngrades.
void check_operation(std::shared_ptr<const UpdaterContext> context, bridge::Invocation call,
                     bridge::Respond respond);

// updater.install: onEvent, handle; options headers, timeout. Ends the process on success.
void install_operation(std::shared_ptr<const UpdaterContext> context, bridge::Invocation call,
                       bridge::Respond respond);

// updater.download: as install, but keeps the verified bytes and answers their handle.
void download_operation(std::shared_ptr<const UpdaterContext> context, bridge::Invocation call,
                        bridge::Respond respond);

// updater.installDownloaded: handle of downloaded bytes. Ends the process on success.
void install_downloaded_operation(std::shared_ptr<const UpdaterContext> context,
                                  bridge::Invocation call, bridge::Respond respond);

// The check's answer for a found update, members in the order the page's wrapper documents.
nlohmann::ordered_json check_reply(std::uint32_t handle, const SemVer& running,
                                   UpdateFound found);

}  // namespace flipledger::update
