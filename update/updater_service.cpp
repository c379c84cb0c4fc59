/*
 * Dispatches the bridge's updater calls to their operations, which share one context. The
 * constructor fills that context and setup adds the host and its link, so setup has to run before
 * operations that need the host. Operations receive their own shared_ptr, which lets a running
 * task outlive the service, and cutting the link keeps such a task from reaching a host that is
 * gone.
 */
#include "updater_service.h"

#include <map>

#include "build_settings.h"
#include "updater_operations.h"

namespace flipledger::update {

const SemVer& running_version() {
  // Parsed once, on first use; value() requires the build's version to be valid.
  static const SemVer version = SemVer::parse(build::version()).value();
  return version;
}

UpdaterService::UpdaterService(UpdaterConfig config, std::vector<std::string> process_args,
                               PlatformIdentity identity, SemVer running,
                               InstallerPlatform installer_platform)
    : context_(std::make_shared<UpdaterContext>()) {
  context_->config = std::move(config);
  context_->identity = std::move(identity);
  context_->running_version = std::move(running);
  context_->process_args = std::move(process_args);
  context_->installer_platform = std::move(installer_platform);
}

UpdaterService::~UpdaterService() {
  // The link is null if setup never ran. After on_exit this is a second cut.
  if (context_->host_link) context_->host_link->cut();
}

void UpdaterService::setup(bridge::HostContext& host) {
  context_->host = &host;
  context_->host_link = std::make_shared<HostLink>(host);
}

void UpdaterService::on_exit() {
  context_->closing = true;
  if (context_->host_link) context_->host_link->cut();
}

bool UpdaterService::handle(bridge::Invocation call, bridge::Respond respond) {
  static const std::map<std::string, UpdaterOperation> operations = {
      {"check", check_operation},
      {"install", install_operation},
      {"download", download_operation},
      {"installDownloaded", install_downloaded_operation},
  };
  const auto it = operations.find(call.operation);
  // Returns before `call` and `respond` are moved from, so an unknown operation is left
  // unanswered.
  if (it == operations.end()) return false;
  it->second(context_, std::move(call), std::move(respond));
  return true;
}

}  // namespace flipledger::update
