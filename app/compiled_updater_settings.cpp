// The updater settings compiled into the program. They come from the build, on their own so
// that a test build of the program can compile this file with settings of its own.

#include "app_settings.h"

#ifndef FLIPLEDGER_UPDATER_ENDPOINT
#error "FLIPLEDGER_UPDATER_ENDPOINT must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_PUBKEY
#error "FLIPLEDGER_UPDATER_PUBKEY must come from the build"
#endif
#ifndef FLIPLEDGER_UPDATER_INSECURE_TRANSPORT
#define FLIPLEDGER_UPDATER_INSECURE_TRANSPORT 0
#endif

namespace flipledger {

bridge::Json compiled_updater_settings() {
  bridge::Json settings = {
      {"endpoints", bridge::Json::array({FLIPLEDGER_UPDATER_ENDPOINT})},
      {"pubkey", FLIPLEDGER_UPDATER_PUBKEY},
  };
  if (FLIPLEDGER_UPDATER_INSECURE_TRANSPORT) settings["dangerousInsecureTransportProtocol"] = true;
  return settings;
}

update::PackageInstallPaths compiled_package_install_paths() {
  update::PackageInstallPaths paths;
#ifdef FLIPLEDGER_UPDATE_STAND_INS
  // A test build: the prompt, the package tool and the package database are stand-ins in this
  // folder, where the test also puts the "installed" program and the administrator's folder.
  const std::filesystem::path stand_ins = FLIPLEDGER_UPDATE_STAND_INS;
  paths.prompt = stand_ins / "pkexec";
  paths.package_tool = stand_ins / "apt-get";
  paths.package_query = stand_ins / "dpkg-query";
  paths.installed_program = stand_ins / "flipledger";
  paths.work_parent = stand_ins / "root-work";
#endif
  return paths;
}

}  // namespace flipledger
