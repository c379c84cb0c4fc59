#pragma once
// The updater's settings, compiled into the program as JSON and read once at start-up.

#include <optional>
#include <string>
#include <vector>

#include "bridge/payload.h"
#include "result.h"

namespace flipledger::update {

enum class InstallMode { basic_ui, quiet, passive };

struct WindowsInstallConfig {
  std::vector<std::string> installer_args;        // "installerArgs"
  InstallMode install_mode = InstallMode::passive;  // "installMode": basicUi, quiet, passive
};

struct UpdaterConfig {
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::vector<std::string> endpoints;  // parsed URLs in their normalised text form
  std::string pubkey;                  // base64 of a minisign public-key file
  std::optional<WindowsInstallConfig> windows;

  // Reads the "updater" object of the service settings. Unknown keys are ignored. Rejects a
  // missing "pubkey", a value of the wrong type, an unknown "installMode", an endpoint that is
  // not a URL and, unless "dangerousInsecureTransportProtocol", an endpoint that is not https.
  static Result<UpdaterConfig> from_json(const bridge::Json& settings);
};

}  // namespace flipledger::update
