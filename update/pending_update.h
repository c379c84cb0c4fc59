#pragma once
// An update a check has found, kept in the host's resource table under the handle the page
// receives; installing it needs everything here and nothing from the check's manifest.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/resource_table.h"
#include "http_client.h"
#include "updater_config.h"

namespace flipledger::update {

struct PendingUpdate : bridge::Resource {
  std::string download_url;     // as the manifest's chosen entry gives it
  std::string signature;        // base64 minisign signature of the installer
  std::string version;          // the published version, normalised ("1.0.2")
  std::string current_version;  // the running version ("1.0.1")
  std::string product_name = "Flipledger";
  HttpHeaders headers;               // the check's option headers (no Accept added)
  std::optional<std::string> proxy;  // the check's option proxy
  UpdaterConfig config;
  std::vector<std::string> process_args;  // the process's command line, program path first
  bool allow_downgrades = false;           // the check took an older version as an update
  // The host's clean-up, run before the installer starts; false when the host is gone.
  std::function<bool()> pre_exit_cleanup;
};

// The running program's own arguments, without its path: what an installer hands on to the
// program it starts again.
inline std::vector<std::string> handed_on_arguments(const PendingUpdate& update) {
  const auto& args = update.process_args;
  return {args.empty() ? args.end() : args.begin() + 1, args.end()};
}

}  // namespace flipledger::update
